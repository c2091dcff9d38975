/*
 * Drives the calendar importer end to end. Each test writes an iCalendar text into the fixture's
 * folder, queues the answers the alert boxes will get, runs the import task to its end, then
 * checks the alerts shown, the console lines and the items the fake service holds under "Sprint".
 * init builds a fresh service, API, parser, scripted alerts and console capture for every test and
 * sets the user settings. cleanup tears them down in reverse order and fails the test when the
 * scripted alerts report anything unexpected. vevent, vcalendar and meeting assemble CR LF
 * calendar text, and import reduces the task's outcome to the start it returns.
 */
#include "ConsoleCapture.h"
#include "HostileEntry.h"
#include "RealAlerts.h"
#include "ScriptedAlerts.h"
#include "ServiceFixture.h"
#include "TestAwait.h"
#include "Watchdog.h"

#include "ICDateValues.h"
#include "ICRecords.h"

#include "import/CalendarFile.h"
#include "import/ICSparser.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <functional>

using namespace Qt::StringLiterals;
using iCalendarParser::DateTimeType;
using iCalendarParser::ICDateTime;

// Registers ICDateTime with the meta-type system so it can be a QTest data column, as "until" is
// in recurrenceEndIsWrittenForPeople_data.
Q_DECLARE_METATYPE(iCalendarParser::ICDateTime)

namespace {

// Default header line of every calendar; unusableFiles swaps it for a name line or a bare
// "PRODID:-" to build files the importer rejects.
const QString prodId = u"PRODID:-//Example Corp//Agenda 16.0//FR"_s;

// Each line gets CR LF, including the last before END:VEVENT. An empty string in lines becomes an
// empty line, which foldAfterAnEmptyLineIsNotJoined relies on.
QString vevent(const QStringList &lines)
{
    return u"BEGIN:VEVENT\r\n"_s + lines.join(u"\r\n"_s) + u"\r\nEND:VEVENT\r\n"_s;
}

// Events are joined with nothing between them because each vevent already ends in CR LF. The
// header takes PRODID's place and is followed by "VERSION:2.0" CR LF, the exact text lineEnds_data
// looks for to make a mixed file.
QString vcalendar(const QStringList &events, const QString &header = prodId)
{
    return u"BEGIN:VCALENDAR\r\n"_s + header + u"\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\n"_s + events.join(QString())
           + u"END:VCALENDAR\r\n"_s;
}

// A one-hour meeting on Monday 3 March 2025, 09:00 to 10:00 Paris time,
// written with the Windows zone name as Windows-based calendar servers do.
QString meeting(const QString &uid, const QString &summary, const QStringList &extra = {})
{
    // 09:00 to 10:00 Paris time in early March is UTC+1, so 08:00 to 09:00 UTC, which mondayNine
    // and dateText encode. Extra lines go after DTSTAMP so tests can add STATUS, RRULE, LOCATION
    // or DESCRIPTION without repeating the dates.
    QStringList lines{u"UID:"_s + uid, u"SUMMARY:"_s + summary,
                      u"DTSTART;TZID=Romance Standard Time:20250303T090000"_s,
                      u"DTEND;TZID=Romance Standard Time:20250303T100000"_s,
                      u"DTSTAMP:20250220T101500Z"_s};
    lines.append(extra);
    return vevent(lines);
}

// The instant import returns when a meeting is added: 09:00 at UTC+1 is 08:00 UTC.
const QDateTime mondayNine = QDateTime(QDate(2025, 3, 3), QTime(8, 0), QTimeZone::utc());

// The date part of meeting's confirmation on a Paris computer: the day on one line, the hour range
// on the next.
const QString dateText = u"le lundi 3 mars 2025\nde 09:00 à 10:00"_s;

// Opening of every recurrence warning; the rule's dump follows the blank line.
// recurrenceEndIsWrittenForPeople compares the whole message as this plus its dump column.
const QString recurrenceWarning =
    u"Cet événement semble inclure une récurrence…\nIl faut la recréer manuellement.\n\n"_s;

} // namespace

// Each slot is one import scenario, fed rows by its _data slot where there is one. Every slot
// starts from init's fresh objects, so scripted answers, console lines and created items never
// leak from one test to the next.
class TestIcsImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void offersEventsInTurnUntilOneIsAdded();
    void firstAddedEventEndsTheFile();
    void statusInOtherLetterCaseIsNotSkipped();
    void recurringEventIsWarnedAbout();
    void recurrenceEndIsWrittenForPeople_data();
    void recurrenceEndIsWrittenForPeople();
    void createdItem_data();
    void createdItem();
    void confirmationText_data();
    void confirmationText();
    void failedCreation_data();
    void failedCreation();
    void unusableFiles_data();
    void unusableFiles();
    void refusedFiles_data();
    void refusedFiles();
    void linkToACalendarImports();
    void lineEnds_data();
    void lineEnds();
    void eventsWithoutEnd_data();
    void eventsWithoutEnd();
    void eventWithoutStartIsReportedAndSkipped();
    void endNotAfterStart_data();
    void endNotAfterStart();
    void corpusItemsEndAfterTheyStart_data();
    void corpusItemsEndAfterTheyStart();
    void foldAfterAnEmptyLineIsNotJoined();
    void hostileTextsAreBoundedInAlerts_data();
    void hostileTextsAreBoundedInAlerts();
    void fileOwnZoneGivesTheHour();
    void clientGoneWhileAskingStopsTheImport();
    void keysAnswerTheImportAlerts_data();
    void keysAnswerTheImportAlerts();

private:
    QString writeFile(const QByteArray &bytes, const QString &name = u"invitation.ics"_s);
    // Runs the whole file import and waits for it. It returns the start of the added item, nullopt
    // when the user added nothing, and an invalid QDateTime when the task did not finish or
    // failed.
    std::optional<QDateTime> import(const QString &path);
    // Imports one event with these date lines, added by the user; the item
    // created (empty when there is not exactly one).
    QJsonObject importAdded(const QStringList &dates);
    // init empties this list, so it holds only the items created during the current test.
    QJsonArray createdItems() const { return m_fixture->service.records(u"Sprint"_s); }

    // Owns the fake service and the temporary folder that files are written to; it is reset last,
    // after everything built on it.
    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<ICSParser> m_parser;
    // Queue of answers, used in order by the alerts the import shows. An answer is a button text,
    // or an index such as 0 for the first button. titles() and shown() record each alert as
    // presented.
    std::unique_ptr<ScriptedAlerts> m_alerts;
    // Collects the lines the import prints, such as "STRING true", "CANCELLED" and "ADD/MODIFY",
    // so tests can compare them.
    std::unique_ptr<ConsoleCapture> m_console;
};

// The parser is built on the API, which is built from the fixture, so construction runs in that
// order. The two settings give the default user name and entity; createdItem overrides them per
// row.
void TestIcsImport::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    // Stops here if the fixture could not start; m_alerts is still null then, which cleanup allows
    // for.
    QVERIFY(m_fixture->ok());
    m_fixture->service.setRecords(u"Sprint"_s, {});
    m_api = m_fixture->makeApi();
    m_parser = std::make_unique<ICSParser>(*m_api);
    m_alerts = std::make_unique<ScriptedAlerts>();
    m_console = std::make_unique<ConsoleCapture>();
    Settings::instance().setValue(Keys::userName, u"alice"_s);
    Settings::instance().setValue(Keys::userEntity, u"tessaro"_s);
}

// Resets in reverse of construction: the console capture and alerts go before the parser, and the
// parser goes before the API and service it is built on. m_alerts is tested for null because init
// may have returned before making it.
void TestIcsImport::cleanup()
{
    // Everything goes before the check, which returns early when it fails.
    const QStringList unexpected = m_alerts ? m_alerts->unexpected() : QStringList();
    m_console.reset();
    m_alerts.reset();
    m_parser.reset();
    m_api.reset();
    m_fixture.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u"; "_s)));
}

// Opening WriteOnly truncates an existing file, so a test may write the same name twice. A short
// write ends the whole run with qFatal, because a test reading a partial file would fail for the
// wrong reason.
QString TestIcsImport::writeFile(const QByteArray &bytes, const QString &name)
{
    const QString path = m_fixture->dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

std::optional<QDateTime> TestIcsImport::import(const QString &path)
{
    // awaitTask runs the coroutine until it completes. finished is false when it never reached its
    // end.
    const auto outcome = awaitTask(m_parser->importCalendarFile(QUrl::fromLocalFile(path)));
    if (!outcome.finished || outcome.failed()) {
        qWarning("import did not finish cleanly: %s", qPrintable(outcome.errorText()));
        return QDateTime(); // an invalid date: never what a test expects
    }
    // The task's own value: the added item's start, or nullopt when nothing was created.
    return *outcome.value;
}

// Answers "Ajouter" to the single confirmation and writes one event, UID 1 titled "Bornes", with
// the given date lines. On any failure it warns and returns an empty object, so the caller's
// comparisons of end_date and end_hour then fail against empty strings.
QJsonObject TestIcsImport::importAdded(const QStringList &dates)
{
    m_alerts->answer(u"Ajouter"_s);
    QStringList lines{u"UID:1"_s, u"SUMMARY:Bornes"_s};
    lines.append(dates);
    const std::optional<QDateTime> start = import(writeFile(vcalendar({vevent(lines)}).toUtf8()));
    if (!start || !start->isValid() || createdItems().size() != 1) {
        qWarning("the event was not imported as one item");
        return {};
    }
    return createdItems().at(0).toObject();
}

// A cancelled event is skipped with no alert, and only a "CANCELLED" console line shows it. The
// second event is declined and the third added. The returned start is 14:00 Paris, 13:00 UTC,
// while the stored item keeps local hours 14:00 and 15:30.
void TestIcsImport::offersEventsInTurnUntilOneIsAdded()
{
    const QString path = writeFile(vcalendar({
        meeting(u"1"_s, u"Annulée"_s, {u"STATUS:CANCELLED"_s}),
        meeting(u"2"_s, u"Refusée"_s),
        vevent({u"UID:3"_s, u"SUMMARY:Retenue"_s, u"DTSTART;TZID=Europe/Paris:20250305T140000"_s,
                u"DTEND;TZID=Europe/Paris:20250305T153000"_s}),
    }).toUtf8());
    // The first answer goes to the first alert shown, "Refusée"; the cancelled event consumes
    // none.
    m_alerts->answer(u"Annuler"_s);
    m_alerts->answer(u"Ajouter"_s);

    const std::optional<QDateTime> start = import(path);

    QCOMPARE(start, std::optional<QDateTime>(QDateTime(QDate(2025, 3, 5), QTime(13, 0), QTimeZone::utc())));
    QCOMPARE(m_alerts->titles(), (QStringList{u"Refusée"_s, u"Retenue"_s}));
    // "STRING true" comes first for this CR LF file. Each offered event prints "ADD/MODIFY", a
    // declined one prints its answer, and a successful creation adds the last two lines.
    QCOMPARE(m_console->lines(),
             (QStringList{u"STRING true"_s, u"CANCELLED"_s, u"ADD/MODIFY"_s, u"Annuler"_s, u"ADD/MODIFY"_s,
                          u"✅ createSprint"_s, u"OK création Sprint"_s}));
    const QJsonArray items = createdItems();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)[u"title"_s].toString(), u"Retenue"_s);
    QCOMPARE(items.at(0)[u"start_date"_s].toString(), u"2025-03-05"_s);
    QCOMPARE(items.at(0)[u"start_hour"_s].toString(), u"14:00"_s);
    QCOMPARE(items.at(0)[u"end_hour"_s].toString(), u"15:30"_s);
}

// Only one answer is queued: after the first event is added the second is never offered, and
// exactly one POST reaches /sprint/.
void TestIcsImport::firstAddedEventEndsTheFile()
{
    const QString path = writeFile(vcalendar({meeting(u"1"_s, u"Premier"_s), meeting(u"2"_s, u"Second"_s)}).toUtf8());
    m_alerts->answer(u"Ajouter"_s);

    QCOMPARE(import(path), std::optional<QDateTime>(mondayNine));
    QCOMPARE(m_alerts->titles(), QStringList{u"Premier"_s});
    QCOMPARE(createdItems().size(), 1);
    QCOMPARE(m_fixture->requestsTo(u"/sprint/"_s, "POST").size(), 1);
}

// Only the exact text "CANCELLED" is skipped. "Cancelled" is offered like any event, and no
// "CANCELLED" line is printed. Declining it sends no request and returns nullopt.
void TestIcsImport::statusInOtherLetterCaseIsNotSkipped()
{
    const QString path = writeFile(vcalendar({meeting(u"1"_s, u"Point"_s, {u"STATUS:Cancelled"_s})}).toUtf8());
    m_alerts->answer(u"Annuler"_s);

    QCOMPARE(import(path), std::nullopt);
    QCOMPARE(m_alerts->titles(), QStringList{u"Point"_s});
    QCOMPARE(m_console->lines(), (QStringList{u"STRING true"_s, u"ADD/MODIFY"_s, u"Annuler"_s}));
    QVERIFY(createdItems().isEmpty());
    QVERIFY(m_fixture->requestsTo(u"/sprint/"_s).isEmpty());
}

// An RRULE brings an "Attention" warning with a single OK button before the confirmation. The
// message dumps each part of the rule on its own line, with one byDay line per listed day. Adding
// still creates only the first occurrence.
void TestIcsImport::recurringEventIsWarnedAbout()
{
    const QString path = writeFile(
        vcalendar({meeting(u"1"_s, u"Hebdo"_s, {u"RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO,WE"_s})}).toUtf8());
    m_alerts->answer(u"OK"_s);
    m_alerts->answer(u"Ajouter"_s);

    QCOMPARE(import(path), std::optional<QDateTime>(mondayNine));

    QCOMPARE(m_alerts->titles(), (QStringList{u"Attention"_s, u"Hebdo"_s}));
    const AlertRequest &warning = m_alerts->shown().at(0);
    QCOMPARE(warning.message,
             u"Cet événement semble inclure une récurrence…\nIl faut la recréer manuellement.\n\n"
             u"byDay: dayOfWeek: monday\nbyDay: dayOfWeek: wednesday\ncount: 10\nfrequency: weekly\n"_s);
    QCOMPARE(warning.buttons, QStringList{u"OK"_s});

    // One item, for the first occurrence only.
    const QJsonArray items = createdItems();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)[u"start_date"_s].toString(), u"2025-03-03"_s);
    QCOMPARE(items.at(0)[u"end_date"_s].toString(), u"2025-03-03"_s);
}

// Rows with a rule go through a written file. Rows with an empty rule build the event by hand, so
// the until value can take forms the file rows do not produce.
void TestIcsImport::recurrenceEndIsWrittenForPeople_data()
{
    QTest::addColumn<QString>("rule");      // the file's RRULE; empty: a daily rule ending at `until`
    QTest::addColumn<ICDateTime>("until");  // the rule's end, when it is not read from a file
    QTest::addColumn<QString>("dump");      // what the warning shows of the rule

    // The computer is in Paris, two hours ahead of UTC on that day.
    const QDateTime lastSecond(QDate(2025, 4, 30), QTime(21, 59, 59), QTimeZone::utc());
    // Same instant as lastSecond, but flagged floating: the dump writes it as the computer's wall
    // time, 23:59:59, with no zone suffix.
    ICDateTime local(lastSecond, DateTimeType::dateTime, std::nullopt);
    local.floating = true;

    // A Z on UNTIL keeps the time in UTC and the dump adds "UTC". Without Z, the next row's
    // 23:59:59 is local and is written bare.
    QTest::newRow("UTC, from a file") << u"FREQ=DAILY;UNTIL=20250430T215959Z"_s << ICDateTime()
                                      << u"frequency: daily\nuntil: 30/04/2025 21:59:59 UTC\n"_s;
    QTest::newRow("local time, from a file") << u"FREQ=DAILY;UNTIL=20250430T235959;INTERVAL=2"_s << ICDateTime()
                                             << u"frequency: daily\ninterval: 2\nuntil: 30/04/2025 23:59:59\n"_s;
    QTest::newRow("UTC") << QString() << ICDateTime(lastSecond, DateTimeType::dateTime, std::nullopt)
                         << u"frequency: daily\nuntil: 30/04/2025 21:59:59 UTC\n"_s;
    QTest::newRow("local time") << QString() << local << u"frequency: daily\nuntil: 30/04/2025 23:59:59\n"_s;
    // A zoned until is shown in its own zone with its name. 21:59:59 UTC is 23:59:59 in Paris
    // (UTC+2) and 17:59:59 in New York (UTC−4) on 30 April.
    QTest::newRow("zone of the computer") << QString() << ICDateTime(lastSecond, u"Europe/Paris"_s)
                                          << u"frequency: daily\nuntil: 30/04/2025 23:59:59 Europe/Paris\n"_s;
    QTest::newRow("zone of another offset")
        << QString() << ICDateTime(lastSecond, u"America/New_York"_s)
        << u"frequency: daily\nuntil: 30/04/2025 17:59:59 America/New_York\n"_s;
    // A name the database does not know: the time was read as the computer's.
    QTest::newRow("Windows zone name") << QString() << ICDateTime(lastSecond, u"Romance Standard Time"_s)
                                       << u"frequency: daily\nuntil: 30/04/2025 23:59:59 Romance Standard Time\n"_s;
    // A date-only until is the start of 30 April in the system zone, and the dump writes only the
    // date.
    QTest::newRow("date") << QString()
                          << ICDateTime(QDate(2025, 4, 30).startOfDay(iCalendarParser::systemZone()).toUTC())
                          << u"frequency: daily\nuntil: 30/04/2025\n"_s;
}

// The warning writes the rule's end as people read it, not as a programmer's record.
void TestIcsImport::recurrenceEndIsWrittenForPeople()
{
    QFETCH(QString, rule);
    QFETCH(ICDateTime, until);
    QFETCH(QString, dump);

    // Both paths show the warning, then the confirmation. "Annuler" on the confirmation leaves no
    // item, so each path's value is nullopt.
    m_alerts->answer(u"OK"_s);
    m_alerts->answer(u"Annuler"_s);
    if (!rule.isEmpty()) {
        const QString path = writeFile(vcalendar({meeting(u"1"_s, u"Hebdo"_s, {u"RRULE:"_s + rule})}).toUtf8());
        QCOMPARE(import(path), std::nullopt);
    } else {
        // Built directly rather than parsed, so setUntil can receive any ICDateTime. Start and end
        // are mondayNine and one hour later, 3600 seconds.
        iCalendarParser::ICEvent event;
        event.uid = u"1"_s;
        event.summary = u"Hebdo"_s;
        event.dtStart = ICDateTime(mondayNine, DateTimeType::dateTime, std::nullopt);
        event.dtEnd = ICDateTime(mondayNine.addSecs(3600), DateTimeType::dateTime, std::nullopt);
        iCalendarParser::ICRRule recurrence(iCalendarParser::ICRRule::Frequency::daily);
        recurrence.setUntil(until);
        event.recurrenceRule = recurrence;
        // The single-event entry point. The checks after the if require it to show the same
        // warning and confirmation as the file path does.
        const auto outcome = awaitTask(m_parser->importEvent(event));
        QVERIFY(outcome.finished && !outcome.failed());
        QCOMPARE(*outcome.value, std::nullopt);
    }

    QCOMPARE(m_alerts->titles(), (QStringList{u"Attention"_s, u"Hebdo"_s}));
    QCOMPARE(m_alerts->shown().first().message, recurrenceWarning + dump);
}

// Only the members listed in a row's expected object are checked; a null value there means the
// item must not have that member.
void TestIcsImport::createdItem_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QJsonObject>("expected"); // members of the stored item; null: absent

    // A meeting-join link with percent escapes, buried in a longer description. The first row
    // expects the item's description to be exactly this link.
    const QString teams = u"https://teams.microsoft.com/l/meetup-join/19%3ameeting_OTk4%40thread.v2/0?context=%7b%22Tid%22%3a%22t1%22%7d"_s;
    // time is the length in hours divided by eight: one hour gives 0.125. The location and the
    // other description text do not reach the stored item.
    QTest::newRow("Teams meeting, tessaro")
        << meeting(u"1"_s, u"Revue projet"_s,
                   {u"LOCATION:Salle Jupiter"_s,
                    u"DESCRIPTION:Réunion Microsoft Teams\\nRejoindre<"_s + teams + u">\\nID : 312 555"_s})
        << u"tessaro"_s << u"alice"_s
        << QJsonObject{{u"title"_s, u"Revue projet"_s}, {u"description"_s, teams},
                       {u"project_id"_s, u"144"_s}, {u"time"_s, 0.125},
                       {u"start_date"_s, u"2025-03-03"_s}, {u"start_hour"_s, u"09:00"_s},
                       {u"end_date"_s, u"2025-03-03"_s}, {u"end_hour"_s, u"10:00"_s},
                       {u"assigned_people"_s, u"alice"_s}, {u"project_rate_card_id"_s, u""_s}};
    // A whole day runs from 00:00 on the 6th to 00:00 on the 7th. 24 hours / 8 gives time 3.0. A
    // description holding only a non-meeting address leaves description absent.
    QTest::newRow("all day, interne")
        << vevent({u"UID:2"_s, u"SUMMARY:Séminaire"_s, u"DTSTART;VALUE=DATE:20250306"_s,
                   u"DTEND;VALUE=DATE:20250307"_s, u"DESCRIPTION:Programme : https://wiki.example.org/seminaire"_s})
        << u"interne"_s << u"bob"_s
        << QJsonObject{{u"title"_s, u"Séminaire"_s}, {u"description"_s, QJsonValue()},
                       {u"project_id"_s, u"147"_s}, {u"time"_s, 3.0},
                       {u"start_date"_s, u"2025-03-06"_s}, {u"start_hour"_s, u"00:00"_s},
                       {u"end_date"_s, u"2025-03-07"_s}, {u"end_hour"_s, u"00:00"_s},
                       {u"assigned_people"_s, u"bob"_s}, {u"project_rate_card_id"_s, u""_s}};
    // Of two meeting links, the one written first is kept. The decoded comma after it ends the
    // link. With no user name set, assigned_people is an empty string, not absent.
    QTest::newRow("Meet before Teams, selvane, no user chosen")
        << meeting(u"3"_s, u"Atelier"_s,
                   {u"DESCRIPTION:Meet : https://meet.google.com/qzx-wvbn-ktr\\, sinon "_s + teams})
        << u"selvane"_s << QString()
        << QJsonObject{{u"description"_s, u"https://meet.google.com/qzx-wvbn-ktr"_s},
                       {u"project_id"_s, u"147"_s}, {u"assigned_people"_s, u""_s}};
    // The setting holds an entity; a text that names none reads as its default.
    QTest::newRow("entity in other letter case")
        << meeting(u"5"_s, u"Point"_s) << u"Tessaro"_s << u"alice"_s
        << QJsonObject{{u"project_id"_s, u"144"_s}};
    QTest::newRow("empty entity")
        << meeting(u"6"_s, u"Point"_s) << QString() << u"alice"_s << QJsonObject{{u"project_id"_s, u"144"_s}};
    // A title from a file enters the service as a typed one does.
    QTest::newRow("summary with typographic punctuation")
        << meeting(u"7"_s, u"« Revue » – l’équipe…"_s) << u"tessaro"_s << u"alice"_s
        << QJsonObject{{u"title"_s, u" Revue   léquipe"_s}};
    // With no SUMMARY the title is "sans titre". 13:00Z to 16:30Z is 14:00 to 17:30 in Paris, and
    // 3.5 h / 8 = 0.4375.
    QTest::newRow("no summary")
        << vevent({u"UID:4"_s, u"DTSTART:20250304T130000Z"_s, u"DTEND:20250304T163000Z"_s})
        << u"tessaro"_s << u"alice"_s
        << QJsonObject{{u"title"_s, u"sans titre"_s}, {u"time"_s, 0.4375},
                       {u"start_hour"_s, u"14:00"_s}, {u"end_hour"_s, u"17:30"_s}};
}

void TestIcsImport::createdItem()
{
    QFETCH(QString, event);
    QFETCH(QString, entity);
    QFETCH(QString, userName);
    QFETCH(QJsonObject, expected);

    // Set after init's defaults and before the import reads them. An empty userName row leaves the
    // setting empty rather than unset.
    Settings::instance().setValue(Keys::userEntity, entity);
    Settings::instance().setValue(Keys::userName, userName);
    m_alerts->answer(u"Ajouter"_s);

    const std::optional<QDateTime> start = import(writeFile(vcalendar({event}).toUtf8()));
    QVERIFY(start && start->isValid());

    const QJsonArray items = createdItems();
    QCOMPARE(items.size(), 1);
    const QJsonObject item = items.at(0).toObject();
    // On a mismatch the message names the key and prints the whole item as JSON, so one failure
    // shows every member.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it.value().isNull())
            QVERIFY2(!item.contains(it.key()), qPrintable(it.key()));
        else
            QVERIFY2(item.value(it.key()) == it.value(),
                     qPrintable(it.key() + u" = "_s + QString::fromUtf8(QJsonDocument(item).toJson())));
    }
}

// The expected message is the location line, then the link line or "pas de lien fourni", a blank
// line, then the dates.
void TestIcsImport::confirmationText_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    QTest::newRow("location and link")
        << meeting(u"1"_s, u"Point"_s,
                   {u"LOCATION:Salle B"_s, u"DESCRIPTION:Zoom\\nhttps://zoom.us/j/81234567890?pwd=Ab1"_s})
        << u"Point"_s << u"Salle B\nhttps://zoom.us/j/81234567890?pwd=Ab1\n\n"_s + dateText;
    // With no LOCATION the first line is empty, hence the message's leading newline.
    QTest::newRow("no location, no link")
        << meeting(u"2"_s, u"Point"_s) << u"Point"_s << u"\npas de lien fourni\n\n"_s + dateText;
    // The escapes \, \; and \n are decoded in both the title and the location; \n becomes a real
    // line break.
    QTest::newRow("text escapes decoded")
        << meeting(u"3"_s, u"Point\\, projet \\;A\\;"_s, {u"LOCATION:Salle 3\\; étage 2\\nbâtiment C"_s})
        << u"Point, projet ;A;"_s << u"Salle 3; étage 2\nbâtiment C\npas de lien fourni\n\n"_s + dateText;
    // The reader has decoded the escapes once; "\\n" is a backslash and an n.
    QTest::newRow("escapes decoded once only")
        << meeting(u"6"_s, u"Point"_s, {u"LOCATION:Partage \\\\nouveau\\, 2"_s})
        << u"Point"_s << u"Partage \\nouveau, 2\npas de lien fourni\n\n"_s + dateText;
    // An address written all in capitals is not taken as a meeting link, so the link line falls
    // back to "pas de lien fourni".
    QTest::newRow("capitals-only address is no meeting link")
        << meeting(u"4"_s, u"Point"_s, {u"DESCRIPTION:HTTPS://TEAMS.MICROSOFT.COM/L/MEETUP-JOIN/X"_s})
        << u"Point"_s << u"\npas de lien fourni\n\n"_s + dateText;

    // 250 numbered words in the location. The message is then exactly the first 200 words; the
    // rest, the link line and the dates are all cut away.
    QStringList words;
    for (int i = 1; i <= 250; ++i)
        words.append(u"mot%1"_s.arg(i));
    QTest::newRow("cut after 200 words")
        << meeting(u"5"_s, u"Long"_s, {u"LOCATION:"_s + words.join(u' ')})
        << u"Long"_s << words.mid(0, 200).join(u' ');
}

// Every row declines, so the import returns nullopt. The only alert is the confirmation, with
// buttons "Ajouter" then "Annuler" and a size of 200 by 300.
void TestIcsImport::confirmationText()
{
    QFETCH(QString, event);
    QFETCH(QString, title);
    QFETCH(QString, message);

    m_alerts->answer(u"Annuler"_s);
    QCOMPARE(import(writeFile(vcalendar({event}).toUtf8())), std::nullopt);

    QCOMPARE(m_alerts->shown().size(), 1);
    const AlertRequest &alert = m_alerts->shown().first();
    QCOMPARE(alert.title, title);
    QCOMPARE(alert.message, message);
    QCOMPARE(alert.buttons, (QStringList{u"Ajouter"_s, u"Annuler"_s}));
    QCOMPARE(alert.size, QSize(200, 300));
}

// shownError need only appear inside the error alert's message; its start is checked separately in
// failedCreation.
void TestIcsImport::failedCreation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("shownError");
    QTest::addColumn<QString>("consoleError"); // the console line's reason; none: no line

    // A 500 status shows the number in the alert. The console line gives the French sentence with
    // the status.
    QTest::newRow("server error") << 500 << QByteArray(R"({"success":false,"message":"base en panne"})")
                                  << u"500"_s << u"Le service a répondu avec le statut 500."_s;
    // A 200 answer with success false shows the message's title. No console error line is printed,
    // which QString() stands for.
    QTest::newRow("refused") << 200 << QByteArray(R"({"success":false,"message":{"title":"quota atteint"}})")
                             << u"quota atteint"_s << QString();
    // In French in the alert, in the decoder's words on the console.
    QTest::newRow("answer of another shape")
        << 200 << QByteArray("{}") << u"La réponse du service n'a pas la forme attendue, au membre « success »."_s
        << uR"(decoding failed at "success": missing member)"_s;
}

// Only the next POST to /sprint/ is scripted to fail. "Ajouter" answers the confirmation and "OK"
// answers the error box. The second meeting is never offered: after a failed creation the import
// stops.
void TestIcsImport::failedCreation()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, shownError);
    QFETCH(QString, consoleError);

    if (status == 200)
        m_fixture->service.answerNext("POST", u"/sprint/"_s, answer);
    else
        m_fixture->service.failNext("POST", u"/sprint/"_s, status, answer);
    m_alerts->answer(u"Ajouter"_s);
    m_alerts->answer(u"OK"_s);

    const QString path = writeFile(vcalendar({meeting(u"1"_s, u"Point"_s), meeting(u"2"_s, u"Autre"_s)}).toUtf8());
    // No date: the displayed week must not move to an item that was not made.
    QCOMPARE(import(path), std::nullopt);

    QCOMPARE(m_alerts->titles(), (QStringList{u"Point"_s, u"Erreur"_s}));
    const AlertRequest &error = m_alerts->shown().at(1);
    QVERIFY2(error.message.startsWith(u"Erreur lors de la création de l'événement : "_s), qPrintable(error.message));
    QVERIFY2(error.message.contains(shownError), qPrintable(error.message));
    QCOMPARE(error.buttons, QStringList{u"OK"_s});

    QVERIFY(createdItems().isEmpty());
    QVERIFY(!m_console->contains(u"OK création Sprint"_s));
    // Keeps the text after the first " : " of the last error line. It stays empty when no such
    // line was printed, matching the rows whose consoleError is QString().
    QString printed;
    for (const QString &line : m_console->lines()) {
        if (line.startsWith(u"Erreur lors de la création de l'événement : "_s))
            printed = line.mid(line.indexOf(u" : "_s) + 3);
    }
    QCOMPARE(printed, consoleError);
}

// No row shows an alert or creates an item; they differ only in how far the console shows the
// import got.
void TestIcsImport::unusableFiles_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QStringList>("console");

    QTest::newRow("no file") << QByteArray() << QStringList{u"<error>"_s};
    // Puts a byte that is not valid UTF-8 into the title. Reading stops before anything is
    // printed, not even the "STRING" line.
    QTest::newRow("not UTF-8")
        << vcalendar({meeting(u"1"_s, u"Point"_s)}).toUtf8().replace("Point", "P\xE9riode")
        << QStringList{};
    QTest::newRow("no PRODID")
        << vcalendar({meeting(u"1"_s, u"Point"_s)}, u"X-WR-CALNAME:Travail"_s).toUtf8()
        << QStringList{u"STRING true"_s};
    QTest::newRow("PRODID without a segment")
        << vcalendar({meeting(u"1"_s, u"Point"_s)}, u"PRODID:-"_s).toUtf8() << QStringList{u"STRING true"_s};
    QTest::newRow("no event") << vcalendar({}).toUtf8() << QStringList{u"STRING true"_s};
    QTest::newRow("only cancelled events")
        << vcalendar({meeting(u"1"_s, u"Point"_s, {u"STATUS:CANCELLED"_s})}).toUtf8()
        << QStringList{u"STRING true"_s, u"CANCELLED"_s};
}

void TestIcsImport::unusableFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, console);

    // An empty bytes column means a path in the folder that was never written, so opening it
    // fails.
    const QString path = bytes.isEmpty() ? m_fixture->dir.filePath(u"absent.ics"_s) : writeFile(bytes);
    QCOMPARE(import(path), std::nullopt);

    QVERIFY(m_alerts->shown().isEmpty());
    QVERIFY(createdItems().isEmpty());
    if (console == QStringList{u"<error>"_s}) {
        // The system's own description of the failure, alone on its line.
        QCOMPARE(m_console->lines().size(), 1);
        QVERIFY(!m_console->lines().first().isEmpty());
        QVERIFY(!m_console->lines().first().startsWith(u"STRING"_s));
    } else {
        QCOMPARE(m_console->lines(), console);
    }
}

// The first four kinds are not regular files, even behind a link, and share one reason. The sparse
// file is refused on its size, measured against calendarFileLimit.
void TestIcsImport::refusedFiles_data()
{
    QTest::addColumn<HostileKind>("opened");
    QTest::addColumn<QString>("reason");
    const QString notRegular = u"ce n'est pas un fichier ordinaire."_s;
    QTest::newRow("FIFO") << HostileKind::fifo << notRegular;
    QTest::newRow("link to a FIFO") << HostileKind::linkToFifo << notRegular;
    QTest::newRow("link to /dev/zero") << HostileKind::linkToDevZero << notRegular;
    QTest::newRow("folder") << HostileKind::folder << notRegular;
    // A valid calendar, then holes up to one byte past the limit.
    QTest::newRow("just above the limit") << HostileKind::sparseAboveLimit << u"il dépasse 16 Mio."_s;
}

void TestIcsImport::refusedFiles()
{
    QFETCH(HostileKind, opened);
    QFETCH(QString, reason);

    const QString path = m_fixture->dir.filePath(u"invitation.ics"_s);
    const HostileEntry entry =
        makeHostileEntry(opened, path, calendarFileLimit, vcalendar({meeting(u"1"_s, u"Point"_s)}).toUtf8());
    // The kind must have been made at path for the row to test anything.
    QVERIFY(entry.type != 0);

    std::optional<QDateTime> start;
    {
        // Bounds the import to 5000 ms. Reading a FIFO or an endless device could otherwise hang
        // the run, so the watchdog is given the FIFO and lives only for this block.
        Watchdog watchdog("the import", 5000, entry.fifo);
        start = import(path);
    }

    QCOMPARE(start, std::nullopt);
    // A refusal is exactly one console line, with the path and the reason, and shows no alert.
    QCOMPARE(m_console->lines(), QStringList{u"Le calendrier %1 n'est pas importé : %2"_s.arg(path, reason)});
    QVERIFY(m_alerts->shown().isEmpty());
    QVERIFY(createdItems().isEmpty());
}

// Links are followed: a link to a regular calendar file is that file.
void TestIcsImport::linkToACalendarImports()
{
    // The target has its own name, so the link, not the file, is what gets imported. QFile::link
    // makes a symbolic link here.
    const QString target = writeFile(vcalendar({meeting(u"1"_s, u"Point"_s)}).toUtf8(), u"vrai.ics"_s);
    const QString link = m_fixture->dir.filePath(u"lien.ics"_s);
    QVERIFY(QFile::link(target, link));
    m_alerts->answer(u"Ajouter"_s);

    QCOMPARE(import(link), std::optional<QDateTime>(mondayNine));
    QCOMPARE(m_alerts->titles(), QStringList{u"Point"_s});
    QCOMPARE(createdItems().size(), 1);
}

// Every variant must give the same alert. Only the console's first line differs: the rows show
// "STRING true" whenever the file holds at least one CR LF.
void TestIcsImport::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("firstLine");

    const QByteArray crlf =
        vcalendar({meeting(u"1"_s, u"Réunion d'équipe"_s, {u"LOCATION:Salle Vénus"_s})}).toUtf8();
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    QByteArray cr = crlf;
    cr.replace("\r\n", "\r");
    QByteArray mixed = lf;
    // Only the VERSION line gets CR LF, and the lines before it end in LF alone. The row still
    // reports true.
    mixed.replace("VERSION:2.0\n", "VERSION:2.0\r\n");
    // Folded at the octet level, cutting "é" (C3 A9) in two.
    QByteArray folded = crlf;
    // The fold sits between the two bytes of "é". Unfolding must join the bytes before decoding,
    // or the title would not read "Réunion d'équipe".
    folded.replace("SUMMARY:R\xC3\xA9union", "SUMMARY:R\xC3\r\n \xA9union");

    QTest::newRow("CR LF") << crlf << u"STRING true"_s;
    QTest::newRow("LF") << lf << u"STRING false"_s;
    QTest::newRow("CR") << cr << u"STRING false"_s;
    QTest::newRow("one CR LF among LFs") << mixed << u"STRING true"_s;
    QTest::newRow("fold inside a character") << folded << u"STRING true"_s;
}

void TestIcsImport::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, firstLine);

    m_alerts->answer(u"Annuler"_s);
    QCOMPARE(import(writeFile(bytes)), std::nullopt);

    // value(0) yields an empty string when nothing was printed, so an empty console fails the
    // comparison instead of reading past the list.
    QCOMPARE(m_console->lines().value(0), firstLine);
    QCOMPARE(m_alerts->titles(), QStringList{u"Réunion d'équipe"_s});
    QCOMPARE(m_alerts->shown().first().message, u"Salle Vénus\npas de lien fourni\n\n"_s + dateText);
}

// Covers events with no DTEND: the end comes from DURATION, or from a default when DURATION is
// absent or unusable.
void TestIcsImport::eventsWithoutEnd_data()
{
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<QString>("endHour");

    // 09:00 plus 1 h 30 is 10:30 the same day.
    QTest::newRow("duration")
        << QStringList{u"DTSTART;TZID=Romance Standard Time:20250303T090000"_s, u"DURATION:PT1H30M"_s}
        << u"2025-03-03"_s << u"10:30"_s;
    // One week and two days is nine days, plus an hour: 3 March 09:00 becomes 12 March 10:00.
    QTest::newRow("duration in days and weeks")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"DURATION:P1W2DT1H"_s}
        << u"2025-03-12"_s << u"10:00"_s;
    // 30 March 2025 is 23 hours long in Paris: a day is a calendar day.
    QTest::newRow("duration across the change to summer time")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250329T090000"_s, u"DURATION:P1D"_s}
        << u"2025-03-30"_s << u"09:00"_s;
    // A date start with no length gets one day: 3 March 00:00 to 4 March 00:00.
    QTest::newRow("date start: one day")
        << QStringList{u"DTSTART;VALUE=DATE:20250303"_s} << u"2025-03-04"_s << u"00:00"_s;
    // No length at all would give an item of no length: an hour instead.
    QTest::newRow("date-time start: an hour")
        << QStringList{u"DTSTART;TZID=Romance Standard Time:20250303T090000"_s} << u"2025-03-03"_s
        << u"10:00"_s;
    // The DURATION inside VALARM belongs to the alarm. Only the one after END:VALARM sets the
    // event's length, 45 minutes, ending at 09:45.
    QTest::newRow("duration written after an alarm")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"BEGIN:VALARM"_s, u"ACTION:DISPLAY"_s,
                       u"TRIGGER:-PT15M"_s, u"DURATION:PT5M"_s, u"REPEAT:2"_s, u"END:VALARM"_s,
                       u"DURATION:PT45M"_s}
        << u"2025-03-03"_s << u"09:45"_s;
    QTest::newRow("an alarm's duration is not the event's")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"BEGIN:VALARM"_s, u"ACTION:DISPLAY"_s,
                       u"TRIGGER:-PT15M"_s, u"DURATION:PT5M"_s, u"REPEAT:2"_s, u"END:VALARM"_s}
        << u"2025-03-03"_s << u"10:00"_s;
    // END:VALARM also closes the X-INNER opened inside it, though the END in between names another
    // component. So the DURATION after END:VALARM counts as the event's.
    QTest::newRow("closing an alarm closes what it holds")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"BEGIN:VALARM"_s, u"BEGIN:X-INNER"_s,
                       u"DURATION:PT5M"_s, u"END:X-STRAY"_s, u"END:VALARM"_s, u"DURATION:PT45M"_s}
        << u"2025-03-03"_s << u"09:45"_s;
    // Each unit fits, their sum does not: no end can come of it, and the event keeps the
    // end it has without DURATION.
    QTest::newRow("duration that overflows")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s,
                       u"DURATION:P"_s + u"T"_s + u"999999999H"_s.repeated(3000)}
        << u"2025-03-03"_s << u"10:00"_s;
    // 999999999 weeks lies past any date the calendar can hold, so the one-hour default applies.
    QTest::newRow("duration longer than any calendar")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"DURATION:P999999999W"_s}
        << u"2025-03-03"_s << u"10:00"_s;
    // A zero length is treated as no length: 09:00 to 10:00.
    QTest::newRow("zero duration: an hour")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"DURATION:PT0S"_s} << u"2025-03-03"_s
        << u"10:00"_s;
    // 52 weeks is 364 days, so 3 March 2025 09:00 becomes 2 March 2026 09:00.
    QTest::newRow("long duration that fits")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"DURATION:P52W"_s}
        << u"2026-03-02"_s << u"09:00"_s;
    // Without the leading P the value is not read as a duration, and the one-hour default applies.
    QTest::newRow("unreadable duration: an hour")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"DURATION:1H"_s} << u"2025-03-03"_s
        << u"10:00"_s;
}

void TestIcsImport::eventsWithoutEnd()
{
    QFETCH(QStringList, dates);
    QFETCH(QString, endDate);
    QFETCH(QString, endHour);

    // Only the end is checked here, as the item's local date and hour.
    const QJsonObject item = importAdded(dates);
    QCOMPARE(item[u"end_date"_s].toString(), endDate);
    QCOMPARE(item[u"end_hour"_s].toString(), endHour);
}

// Each row's end is not after its start; sent is the item's dates and hours joined as the column
// comment shows.
void TestIcsImport::endNotAfterStart_data()
{
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("sent"); // start_date start_hour - end_date end_hour
    QTest::addColumn<QString>("shown"); // the dates in the confirmation

    // Midnight of the start's own day is before 08:30. An end like that moves to the next
    // midnight, 11 March 00:00.
    QTest::newRow("ends at midnight of its day, written as a date")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250310T083000"_s, u"DTEND;VALUE=DATE:20250310"_s}
        << u"2025-03-10 08:30 - 2025-03-11 00:00"_s
        << u"du lundi 10 mars 2025 à 08:30\nau  mardi 11 mars 2025 à 00:00"_s;
    // Both times are floating. The same midnight rule applies when the end is written as a
    // date-time.
    QTest::newRow("ends at midnight of its day, written as a time")
        << QStringList{u"DTSTART:20250310T083000"_s, u"DTEND:20250310T000000"_s}
        << u"2025-03-10 08:30 - 2025-03-11 00:00"_s
        << u"du lundi 10 mars 2025 à 08:30\nau  mardi 11 mars 2025 à 00:00"_s;
    // An all-day event ending on its own day is stretched to one full day.
    QTest::newRow("all day, ending on its own day")
        << QStringList{u"DTSTART;VALUE=DATE:20250310"_s, u"DTEND;VALUE=DATE:20250310"_s}
        << u"2025-03-10 00:00 - 2025-03-11 00:00"_s
        << u"du lundi 10 mars 2025 à 00:00\nau  mardi 11 mars 2025 à 00:00"_s;
    // An end equal to the start becomes one hour after it.
    QTest::newRow("ends when it starts")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250310T090000"_s, u"DTEND;TZID=Europe/Paris:20250310T090000"_s}
        << u"2025-03-10 09:00 - 2025-03-10 10:00"_s << u"le lundi 10 mars 2025\nde 09:00 à 10:00"_s;
    // Starting at midnight, an equal end is not treated as "midnight of its day". It gets the
    // one-hour rule: 00:00 to 01:00.
    QTest::newRow("starts at midnight and ends when it starts")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250310T000000"_s, u"DTEND;TZID=Europe/Paris:20250310T000000"_s}
        << u"2025-03-10 00:00 - 2025-03-10 01:00"_s << u"le lundi 10 mars 2025\nde 00:00 à 01:00"_s;
    QTest::newRow("ends when it starts, zone name in quotes")
        << QStringList{u"DTSTART;TZID=\"Europe/Paris\":20250310T090000"_s,
                       u"DTEND;TZID=\"Europe/Paris\":20250310T090000"_s}
        << u"2025-03-10 09:00 - 2025-03-10 10:00"_s << u"le lundi 10 mars 2025\nde 09:00 à 10:00"_s;
    // Reversed UTC times: 10:00Z is 11:00 in Paris. The start is kept and the end is set one hour
    // later, not swapped.
    QTest::newRow("ends before it starts")
        << QStringList{u"DTSTART:20250310T100000Z"_s, u"DTEND:20250310T090000Z"_s}
        << u"2025-03-10 11:00 - 2025-03-10 12:00"_s << u"le lundi 10 mars 2025\nde 11:00 à 12:00"_s;
    // A midnight on an earlier day is not the start's own day, so the end is one hour after the
    // start rather than the next midnight.
    QTest::newRow("ends at midnight of an earlier day")
        << QStringList{u"DTSTART;TZID=Europe/Paris:20250310T083000"_s, u"DTEND;VALUE=DATE:20250308"_s}
        << u"2025-03-10 08:30 - 2025-03-10 09:30"_s << u"le lundi 10 mars 2025\nde 08:30 à 09:30"_s;
}

// An imported event never becomes an item that ends before it starts or
// lasts nothing, and the confirmation shows the hours that are sent.
void TestIcsImport::endNotAfterStart()
{
    QFETCH(QStringList, dates);
    QFETCH(QString, sent);
    QFETCH(QString, shown);

    // The same checks through one added event; time must be positive as well as the end being
    // later.
    const QJsonObject item = importAdded(dates);
    QCOMPARE(item[u"start_date"_s].toString() + u' ' + item[u"start_hour"_s].toString() + u" - "_s
                 + item[u"end_date"_s].toString() + u' ' + item[u"end_hour"_s].toString(),
             sent);
    QVERIFY(item[u"time"_s].toDouble() > 0);
    QCOMPARE(m_alerts->shown().size(), 1);
    // The confirmation must end with the same dates that were sent, after the blank line.
    QVERIFY2(m_alerts->shown().first().message.endsWith(u"\n\n"_s + shown), qPrintable(m_alerts->shown().first().message));
}

// Both qFatal checks keep the table and the folder in step. A new corpus file without a count, or
// a count whose file is gone, stops the run instead of going untested.
void TestIcsImport::corpusItemsEndAfterTheyStart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("items");
    // How many items each file makes when every question is answered with its
    // first button: the first event added ends the file, so none or one.
    const QHash<QString, int> items{
        {u"bom-only.ics"_s, 0},
        {u"colons-and-quotes.ics"_s, 1},
        {u"deep-nesting.ics"_s, 0},
        {u"empty-file.ics"_s, 0},
        {u"huge-folds.ics"_s, 0},
        {u"integer-overflow.ics"_s, 0},
        {u"invalid-utf8-in-fold.ics"_s, 0},
        {u"invalid-utf8.ics"_s, 0},
        {u"lone-cr.ics"_s, 1},
        {u"many-attendees.ics"_s, 0},
        {u"many-events-never-closed.ics"_s, 0},
        {u"many-x-properties.ics"_s, 0},
        {u"nul-bytes.ics"_s, 0},
        {u"only-line-ends.ics"_s, 0},
        {u"rrule-garbage.ics"_s, 0},
        {u"truncated-fold.ics"_s, 0},
        {u"truncated-line.ics"_s, 0},
        {u"truncated-utf8.ics"_s, 0},
        {u"unbalanced-end.ics"_s, 0},
        {u"zone-names.ics"_s, 1},
    };
    const QDir corpus(QStringLiteral(QUORVEL_TEST_DATA "/ics-corpus"));
    const QFileInfoList files = corpus.entryInfoList({u"*.ics"_s}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        const auto expected = items.constFind(file.fileName());
        if (expected == items.constEnd())
            qFatal("%s: the corpus file has no expected item count here", qPrintable(file.fileName()));
        QTest::newRow(qPrintable(file.fileName())) << file.absoluteFilePath() << *expected;
    }
    if (files.size() != items.size())
        qFatal("%lld corpus files for %lld expected item counts", qlonglong(files.size()), qlonglong(items.size()));
}

// Whatever a hostile file holds, the items made of it are those expected, and
// each of them lasts.
void TestIcsImport::corpusItemsEndAfterTheyStart()
{
    QFETCH(QString, path);
    QFETCH(int, items);
    // Enough answers for every alert any corpus file raises; index 0 picks each alert's first
    // button.
    for (int i = 0; i < 50; ++i)
        m_alerts->answer(0); // "OK" to warnings, "Ajouter" to the events
    import(path);
    QCOMPARE(createdItems().size(), items);
    for (const QJsonValue &v : createdItems()) {
        const QJsonObject item = v.toObject();
        // Reads an item's date and hour as a local date-time in the format the items use.
        const auto at = [&item](const char *date, const char *hour) {
            return QDateTime::fromString(item[QLatin1String(date)].toString() + u' '
                                             + item[QLatin1String(hour)].toString(),
                                         u"yyyy-MM-dd HH:mm"_s);
        };
        // The comparison is strict, so an item of no length fails too. The message prints the item
        // on one line.
        QVERIFY2(at("end_date", "end_hour") > at("start_date", "start_hour"),
                 qPrintable(QString::fromUtf8(QJsonDocument(item).toJson(QJsonDocument::Compact))));
    }
}

// An event with DTEND but no DTSTART gets an OK-only warning naming its summary, then the import
// goes on to the next event and can add it.
void TestIcsImport::eventWithoutStartIsReportedAndSkipped()
{
    const QString path = writeFile(vcalendar({
        vevent({u"UID:1"_s, u"SUMMARY:Sans date"_s, u"DTEND:20250303T100000Z"_s}),
        meeting(u"2"_s, u"Suivant"_s),
    }).toUtf8());
    m_alerts->answer(u"OK"_s);
    m_alerts->answer(u"Ajouter"_s);

    QCOMPARE(import(path), std::optional<QDateTime>(mondayNine));

    QCOMPARE(m_alerts->titles(), (QStringList{u"Attention"_s, u"Suivant"_s}));
    QVERIFY(m_alerts->shown().first().message.contains(u"Sans date"_s));
    QCOMPARE(m_alerts->shown().first().buttons, QStringList{u"OK"_s});
    QCOMPARE(createdItems().size(), 1);
}

// Unfolded once: "SUMMARY:Point" CR LF, an empty line, then a fold. The fold continues
// the empty line; joining twice would make the title "PointB".
void TestIcsImport::foldAfterAnEmptyLineIsNotJoined()
{
    // The empty QString() line is followed by "  B", which starts with a space and so is a fold of
    // the empty line.
    const QString path = writeFile(vcalendar({vevent({u"UID:1"_s, u"SUMMARY:Point"_s, QString(), u"  B"_s,
                                                      u"DTSTART;TZID=Europe/Paris:20250303T090000"_s,
                                                      u"DTEND;TZID=Europe/Paris:20250303T100000"_s})})
                                       .toUtf8());
    m_alerts->answer(u"Annuler"_s);

    QCOMPARE(import(path), std::nullopt);
    QCOMPARE(m_alerts->titles(), QStringList{u"Point"_s});
}

// alert selects which shown alert to examine; shownStart is the text that alert must begin with.
void TestIcsImport::hostileTextsAreBoundedInAlerts_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("alert"); // which alert is looked at
    QTest::addColumn<QString>("shownStart");

    // Each would take the alert seconds to lay out, whole.
    QTest::newRow("recurrence of 100,000 days")
        << QStringList{u"SUMMARY:Hebdo"_s, u"RRULE:FREQ=WEEKLY;BYDAY="_s + u"MO,"_s.repeated(100000) + u"TU"_s}
        << 0 << u"Cet événement semble inclure une récurrence…\nIl faut la recréer manuellement.\n\n"
                u"byDay: dayOfWeek: monday\n"_s;
    // Four million characters of title: the alert shows a start of it, checked as 50 characters,
    // and ends with the ellipsis.
    QTest::newRow("title of four million characters")
        << QStringList{u"SUMMARY:"_s + QString(4'000'000, u'T')} << 0 << QString(50, u'T');
    QTest::newRow("location that is one long word")
        << QStringList{u"SUMMARY:Point"_s, u"LOCATION:"_s + QString(1'000'000, u'L')} << 0 << QString(50, u'L');
}

void TestIcsImport::hostileTextsAreBoundedInAlerts()
{
    QFETCH(QStringList, lines);
    QFETCH(int, alert);
    QFETCH(QString, shownStart);

    lines.prepend(u"UID:1"_s);
    lines.append({u"DTSTART;TZID=Europe/Paris:20250303T090000"_s, u"DTEND;TZID=Europe/Paris:20250303T100000"_s});
    // An RRULE adds the warning before the confirmation: one more answer, and two alerts instead
    // of one.
    const bool recurring = lines.join(QString()).contains(u"RRULE"_s);
    if (recurring)
        m_alerts->answer(u"OK"_s);
    m_alerts->answer(u"Annuler"_s);

    QCOMPARE(import(writeFile(vcalendar({vevent(lines)}).toUtf8())), std::nullopt);

    QCOMPARE(m_alerts->shown().size(), recurring ? 2 : 1);
    for (const AlertRequest &shown : m_alerts->shown()) {
        // The limit plus one leaves room for the ellipsis the cut appends, which the endsWith
        // check below requires.
        QVERIFY2(shown.title.size() <= ICSParser::alertTitleLimit + 1, qPrintable(QString::number(shown.title.size())));
        QVERIFY2(shown.message.size() <= ICSParser::alertMessageLimit + 1,
                 qPrintable(QString::number(shown.message.size())));
    }
    const AlertRequest &looked = m_alerts->shown().at(alert);
    // The long title rows are found in the title; the others are found in the message.
    const QString shownText = looked.title.startsWith(shownStart) ? looked.title : looked.message;
    QVERIFY2(shownText.startsWith(shownStart), qPrintable(shownText.left(200)));
    QVERIFY(shownText.endsWith(u'\u2026'));
}

// A calendar naming its zone with a word of its own: the item lands at the hour the file
// means (09:00 Eastern is 14:00 UTC, 15:00 in Paris), not at 09:00 here or in UTC.
void TestIcsImport::fileOwnZoneGivesTheHour()
{
    m_alerts->answer(u"Ajouter"_s);
    const std::optional<QDateTime> start =
        import(QStringLiteral(QUORVEL_TEST_DATA "/icalendar/word-zone-eastern.ics"));

    QCOMPARE(start, std::optional<QDateTime>(QDateTime(QDate(2025, 3, 3), QTime(14, 0), QTimeZone::utc())));
    // The file gives no location, hence the empty first line; 15:00 to 16:00 is the Paris hour of
    // 14:00 UTC.
    QCOMPARE(m_alerts->shown().first().message, u"\npas de lien fourni\n\nle lundi 3 mars 2025\nde 15:00 à 16:00"_s);
    const QJsonArray items = createdItems();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)[u"start_hour"_s].toString(), u"15:00"_s);
    QCOMPARE(items.at(0)[u"end_hour"_s].toString(), u"16:00"_s);
}

namespace {

// Answers the first button, after running a step of the test while the alert is up.
class AlertWithStep : public AlertPresenter
{
public:
    // Runs its step while an alert is up, then answers 0, the first button, which is "Ajouter" on
    // a confirmation.
    explicit AlertWithStep(std::function<void()> step) : m_step(std::move(step)) {}
    QCoro::Task<int> present(AlertRequest) override
    {
        m_step();
        co_return 0;
    }

private:
    std::function<void()> m_step;
};

} // namespace

// The client is closed while the confirmation waits for the user: the import stops and
// touches nothing that is gone.
void TestIcsImport::clientGoneWhileAskingStopsTheImport()
{
    const QString path = writeFile(vcalendar({meeting(u"1"_s, u"Point"_s)}).toUtf8());
    // The step destroys the API while the confirmation is open. The import must then return
    // nullopt and send no creation request.
    AlertWithStep alerts([this] { m_api.reset(); });
    Alerts::setPresenter(&alerts);
    const std::optional<QDateTime> start = import(path);
    // Restored before any check can return early, because this presenter is destroyed when the
    // function ends.
    Alerts::setPresenter(m_alerts.get());

    QCOMPARE(start, std::nullopt);
    QVERIFY(!m_api);
    QVERIFY(createdItems().isEmpty());
    QVERIFY(m_fixture->requestsTo(u"/sprint/"_s).isEmpty());
}

// keys holds one key per alert, in order; answers holds the button each key chose.
void TestIcsImport::keysAnswerTheImportAlerts_data()
{
    QTest::addColumn<QString>("calendar");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QList<int>>("keys");       // one per alert, in turn
    QTest::addColumn<QStringList>("answers");   // the buttons they answered
    QTest::addColumn<int>("created");

    const QString offered = vcalendar({meeting(u"1"_s, u"Point"_s)});
    const QString recurring = vcalendar({meeting(u"1"_s, u"Hebdo"_s, {u"RRULE:FREQ=WEEKLY;COUNT=10"_s})});
    const QString undated = vcalendar({vevent({u"UID:1"_s, u"SUMMARY:Sans date"_s, u"DTEND:20250303T100000Z"_s}),
                                       meeting(u"2"_s, u"Suivant"_s)});
    // Return answers "Ajouter" and Escape answers "Annuler" on a confirmation. A one-button
    // warning or error box answers its only button to either key.
    const int ret = Qt::Key_Return;
    const int esc = Qt::Key_Escape;
    // Adding an event loses nothing: Return adds it, Escape declines it.
    QTest::newRow("offered event, Return") << offered << false << QList<int>{ret} << QStringList{u"Ajouter"_s} << 1;
    QTest::newRow("offered event, Enter") << offered << false << QList<int>{int(Qt::Key_Enter)}
                                          << QStringList{u"Ajouter"_s} << 1;
    QTest::newRow("offered event, Escape") << offered << false << QList<int>{esc} << QStringList{u"Annuler"_s} << 0;
    // The warnings have one button, which both keys answer.
    QTest::newRow("recurrence warning, Return") << recurring << false << QList<int>{ret, esc}
                                                << QStringList{u"OK"_s, u"Annuler"_s} << 0;
    QTest::newRow("recurrence warning, Escape") << recurring << false << QList<int>{esc, ret}
                                                << QStringList{u"OK"_s, u"Ajouter"_s} << 1;
    QTest::newRow("event without start, Escape") << undated << false << QList<int>{esc, ret}
                                                 << QStringList{u"OK"_s, u"Ajouter"_s} << 1;
    // The failed POST brings the error box after "Ajouter", and both keys close it with "OK".
    QTest::newRow("refused creation, Return") << offered << true << QList<int>{ret, ret}
                                              << QStringList{u"Ajouter"_s, u"OK"_s} << 0;
    QTest::newRow("refused creation, Escape") << offered << true << QList<int>{ret, esc}
                                              << QStringList{u"Ajouter"_s, u"OK"_s} << 0;
}

void TestIcsImport::keysAnswerTheImportAlerts()
{
    QFETCH(QString, calendar);
    QFETCH(bool, refused);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, answers);
    QFETCH(int, created);

    if (refused)
        m_fixture->service.failNext("POST", u"/sprint/"_s, 500, R"({"success":false})");
    const QString path = writeFile(calendar.toUtf8());
    // Gone before the parser and the service: a row that fails with a box
    // open has its import ended here, not in the next row.
    RealAlerts alerts;
    // Starts the import under real alert boxes. Each press answers the box now open and returns
    // the text of the button it chose.
    const auto outcome = alerts.start(m_parser->importCalendarFile(QUrl::fromLocalFile(path)));
    QStringList answered;
    for (const int key : keys)
        answered.append(alerts.press(Qt::Key(key)));
    // Waits for the task to end after the last key.
    QVERIFY(QTest::qWaitFor([&] { return outcome->finished; }));
    QVERIFY(!outcome->failed());
    QCOMPARE(answered, answers);
    QCOMPARE(alerts.shown().size(), answers.size());
    for (qsizetype i = 0; i < alerts.shown().size(); ++i)
        QVERIFY(alerts.shown().at(i).roles.at(alerts.answers().at(i)) != AlertRole::destructive);
    QCOMPARE(createdItems().size(), created);
}

QTEST_MAIN(TestIcsImport)
#include "tst_icsimport.moc"
