/*
 * Drives ICParser::parseCalendar end to end and checks the ICalendar, ICEvent, ICAttendee and
 * ICTimeZone values it returns. Each test either reads a fixture file or builds iCalendar text
 * from lines with calendarWith and eventWith, parses it, and compares the fields. Expected
 * instants come from utc and local, and describe turns the optional non-standard property maps
 * into one comparable string. Data-driven slots pair a _data method, whose rows QTest feeds one by
 * one into the slot of the same name. Together the tests fix several rules: the first line of an
 * event property wins, TEXT escapes stay undecoded, lines of blocks nested in an event are not the
 * event's, invalid UTF-8 rejects the whole calendar, and equality goes by event UID and product
 * segments rather than by every field.
 */
#include "ICParser.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

using namespace iCalendarParser;
using namespace Qt::StringLiterals;

namespace {

// QUORVEL_TEST_DATA must expand to a string literal, because it is joined to "/icalendar/" by
// literal concatenation. A missing file ends the whole run through qFatal instead of failing a
// single test.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(QUORVEL_TEST_DATA "/icalendar/") + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// A calendar around the given lines, which are joined with CR LF.
QString calendarWith(const QStringList &lines)
{
    // A PRODID is always supplied because calendarNeedsAUsableProductId shows that a calendar
    // without a usable one does not parse at all. No VERSION line is needed, as
    // calendarLevelValues shows.
    QStringList all{u"BEGIN:VCALENDAR"_s, u"PRODID:-//Quorvel//Tests//FR"_s};
    all << lines << u"END:VCALENDAR"_s;
    // The final CR LF terminates the END:VCALENDAR line like every other line.
    return all.join(u"\r\n") + u"\r\n"_s;
}

// One VEVENT holding the given lines, read through the whole reader.
ICEvent eventWith(const QStringList &lines)
{
    QStringList block{u"BEGIN:VEVENT"_s};
    block << lines << u"END:VEVENT"_s;
    const auto calendar = ICParser::parseCalendar(calendarWith(block));
    // Every caller relies on exactly one event, so any other count aborts the run rather than
    // letting a later check index past the list.
    if (!calendar || calendar->events.size() != 1)
        qFatal("the test calendar did not give one event");
    return calendar->events.first();
}

// Seconds default to 0, so utc(h, mi) is on the minute.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// A wall-clock time of the computer's zone.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0)
{
    // The wall-clock time is interpreted in the system zone and then expressed in UTC, so
    // expectations for floating times hold whatever zone the machine running the tests uses.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone()).toUTC();
}

// Returns "absent" for nullopt, so a missing map and an empty map (which gives an empty string)
// stay distinguishable. Entries appear in the container's iteration order, and the expected
// strings below are written in that order.
QString describe(const std::optional<NonStandardProperties> &properties)
{
    if (!properties)
        return u"absent"_s;
    QStringList entries;
    for (auto it = properties->cbegin(); it != properties->cend(); ++it)
        entries << it.key() + u'=' + it.value();
    return entries.join(u',');
}

} // namespace

// A text value with its TEXT escapes decoded, as the importer shows it.
static QString decoded(const std::optional<QString> &text)
{
    // "<absent>" stands in for nullopt, so a missing value fails the comparison instead of
    // comparing as an empty text.
    return text ? unescapeText(*text) : u"<absent>"_s;
}

class TestParser : public QObject
{
    Q_OBJECT

private slots:
    void calendarNeedsAUsableProductId_data();
    void calendarNeedsAUsableProductId();
    void calendarLevelValues();
    void exchangeMeeting();
    void webInvitation();
    void octetsAndTextReadAlike();
    void invalidUtf8ReadsAsNothing();
    void eventLinesAroundNestedBlocks_data();
    void eventLinesAroundNestedBlocks();
    void firstLineOfAPropertyWins();
    void missingIdentityAndStamp();
    void textValues();
    void integerProperties_data();
    void integerProperties();
    void attendee_data();
    void attendee();
    void nonStandardProperties();
    void timeZoneBlocks();
    void equalityFollowsIdentity();
};

// Rows show that a PRODID made only of dashes and slashes counts as missing and makes
// parseCalendar return nothing, while one plain segment is enough and a parameter on the PRODID
// line does not matter.
void TestParser::calendarNeedsAUsableProductId_data()
{
    QTest::addColumn<QString>("productLine");
    QTest::addColumn<bool>("present");

    QTest::newRow("identifier") << u"PRODID:-//A//B//EN"_s << true;
    QTest::newRow("one plain segment") << u"PRODID:x"_s << true;
    // A null string means no PRODID line at all, since the test checks isNull rather than isEmpty.
    QTest::newRow("no PRODID") << QString() << false;
    QTest::newRow("dash alone") << u"PRODID:-"_s << false;
    QTest::newRow("separators only") << u"PRODID:-//-////"_s << false;
    QTest::newRow("PRODID with a parameter") << u"PRODID;X-P=1:App"_s << true;
}

void TestParser::calendarNeedsAUsableProductId()
{
    QFETCH(QString, productLine);
    QFETCH(bool, present);
    QStringList lines{u"BEGIN:VCALENDAR"_s, u"VERSION:2.0"_s};
    if (!productLine.isNull())
        lines << productLine;
    lines << u"BEGIN:VEVENT"_s << u"UID:1"_s << u"DTSTART:20250303T090000Z"_s
          << u"END:VEVENT"_s << u"END:VCALENDAR"_s;
    // The lines are joined without a trailing CR LF, so the last line is also read when it has no
    // terminator.
    const auto calendar = ICParser::parseCalendar(lines.join(u"\r\n"));
    QCOMPARE(calendar.has_value(), present);
    if (present)
        QCOMPARE(calendar->events.size(), 1);
}

void TestParser::calendarLevelValues()
{
    // The file says VERSION:1.0 yet the result reports "2.0", so version is not taken from the
    // input.
    const auto bare = ICParser::parseCalendar(calendarWith({u"VERSION:1.0"_s}));
    QVERIFY(bare);
    QCOMPARE(bare->version, u"2.0"_s);
    QVERIFY(!bare->method);
    QVERIFY(!bare->calendarScale);
    QVERIFY(bare->events.isEmpty());
    QVERIFY(bare->timeZones.isEmpty());

    // Looked up over the whole file, blocks included; the first line wins.
    const auto inBlock = ICParser::parseCalendar(calendarWith(
        {u"BEGIN:VEVENT"_s, u"METHOD:PUBLISH"_s, u"END:VEVENT"_s, u"METHOD:REQUEST"_s,
         u"CALSCALE:GREGORIAN"_s}));
    QVERIFY(inBlock);
    QCOMPARE(inBlock->method, u"PUBLISH"_s);
    QCOMPARE(inBlock->calendarScale, u"GREGORIAN"_s);
    // The leading "-" is not a segment; only the three names between the "//" separators are.
    QCOMPARE(inBlock->productId.segments(), (QStringList{u"Quorvel"_s, u"Tests"_s, u"FR"_s}));
}

// Reads a multi-attendee meeting fixture with a VTIMEZONE and checks nearly every event field,
// including values left escaped and a zone name that QTimeZone does not know.
void TestParser::exchangeMeeting()
{
    const auto calendar = ICParser::parseCalendar(fixture("exchange-meeting.ics"));
    QVERIFY(calendar);
    QCOMPARE(calendar->method, u"REQUEST"_s);
    // raw keeps the PRODID text exactly as written, unlike segments.
    QCOMPARE(calendar->productId.raw, u"-//Example Corp//Mail Server 15.0//FR"_s);
    QCOMPARE(calendar->events.size(), 1);

    const ICEvent &event = calendar->events.first();
    QCOMPARE(event.uid, u"040000008200E00074C5B7101A82E00800000000A1B2"_s);
    // Texts as written; decoded, they read as the writer meant them.
    QCOMPARE(event.summary, u"Point hebdo\\, équipe Selvane"_s);
    QCOMPARE(event.location, u"Salle Verte\\; 2e étage"_s);
    QCOMPARE(decoded(event.description),
             u"Ordre du jour, points ouverts de la semaine : équipe\n\n________________\n"
             "Réunion en ligne\nRejoindre : https://teams.example.com/l/meetup-join/"
             "19%3ameeting_NjQ%40thread.v2/0?context=%7b%22Tid%22%7d\n"_s);
    QCOMPARE(event.organizer, u"mailto:claire.martin@example.org"_s);
    QCOMPARE(event.classification, u"PUBLIC"_s);
    // Integer properties are parsed to qint64 inside std::optional, so a missing line and a
    // readable 0 differ.
    QCOMPARE(event.priority, std::optional<qint64>(5));
    QCOMPARE(event.sequence, std::optional<qint64>(2));
    QCOMPARE(event.status, u"CONFIRMED"_s);
    QCOMPARE(event.timeTransparency, u"OPAQUE"_s);
    QCOMPARE(event.dtStamp, utc(2025, 2, 27, 10, 15));
    QVERIFY(!event.recurrenceRule);
    QVERIFY(!event.url);

    // The Windows zone name is not in the database: the wall clock is read in the
    // computer's zone and the name kept for the importer to correct.
    const QTimeZone here = QTimeZone::systemTimeZone();
    QVERIFY(event.dtStart);
    QCOMPARE(event.dtStart->date, QDateTime(QDate(2025, 3, 3), QTime(9, 0), here));
    QCOMPARE(event.dtStart->tzId, u"W. Europe Standard Time"_s);
    // dateTime marks a value with a time part, as opposed to a date-only value.
    QCOMPARE(event.dtStart->type, DateTimeType::dateTime);
    QVERIFY(event.dtEnd);
    QCOMPARE(event.dtEnd->date, QDateTime(QDate(2025, 3, 3), QTime(10, 0), here));

    QVERIFY(event.attendees);
    QCOMPARE(event.attendees->size(), 2);
    const ICAttendee &paul = event.attendees->at(0);
    QCOMPARE(paul.cname, u"Durand, Paul"_s);
    QCOMPARE(paul.email, u"paul.durand@example.org"_s);
    // CN, PARTSTAT and the address are taken into dedicated fields, so the remaining parameters
    // end up in describe(paul.nonStandardProperties).
    QCOMPARE(paul.participationStatus, ParticipationStatus::needsAction);
    QCOMPARE(describe(paul.nonStandardProperties), u"ROLE=REQ-PARTICIPANT,RSVP=TRUE"_s);
    const ICAttendee &anne = event.attendees->at(1);
    QCOMPARE(anne.cname, u"Anne Petit"_s);
    QCOMPARE(anne.email, u"anne.petit@example.org"_s);
    QCOMPARE(anne.participationStatus, ParticipationStatus::accepted);
    // DELEGATED-FROM is not mapped to a field and is kept among the attendee's extra parameters.
    QCOMPARE(describe(anne.nonStandardProperties),
             u"DELEGATED-FROM=mailto:anne@example.org,ROLE=OPT-PARTICIPANT"_s);

    // Only X- lines of the event itself appear here; the attendee parameters above stay with their
    // attendees.
    QCOMPARE(describe(event.nonStandardProperties),
             u"X-ORG-CDO-BUSYSTATUS=TENTATIVE,X-ORG-CDO-IMPORTANCE=1"_s);

    QCOMPARE(calendar->timeZones.size(), 1);
    const ICTimeZone &zone = calendar->timeZones.first();
    QCOMPARE(zone.timeZoneId, u"W. Europe Standard Time"_s);
    QVERIFY(zone.standard && zone.daylight);
    // Onsets carry neither TZID nor "Z": wall-clock times of the computer's zone.
    QCOMPARE(zone.standard->dtStart, local(1601, 1, 1, 3, 0));
    QCOMPARE(zone.standard->timeZoneOffsetFrom, u"+0200"_s);
    QCOMPARE(zone.standard->timeZoneOffsetTo, u"+0100"_s);
    QVERIFY(!zone.standard->timeZoneName);
    QVERIFY(zone.standard->recurrenceRule);
    // The recurrence rule of a zone onset is parsed with the same reader as event rules; byDay
    // holds the last Sunday via Day::last.
    QCOMPARE(zone.standard->recurrenceRule->byMonth, IntList{10});
    QCOMPARE(zone.standard->recurrenceRule->byDay,
             QList<ICRRule::Day>{ICRRule::Day::last(ICRRule::DayOfWeek::sunday)});
    QCOMPARE(zone.daylight->dtStart, local(1601, 1, 1, 2, 0));
    QCOMPARE(zone.daylight->timeZoneOffsetTo, u"+0200"_s);
    QCOMPARE(zone.daylight->recurrenceRule->byMonth, IntList{3});
    QVERIFY(!zone.nonStandardProperties);
    QVERIFY(!zone.timeZoneUrl);
}

// Reads a fixture with two events and no VTIMEZONE: a weekly meeting given in UTC and a cancelled
// all-day event.
void TestParser::webInvitation()
{
    const auto calendar = ICParser::parseCalendar(fixture("web-invitation.ics"));
    QVERIFY(calendar);
    QCOMPARE(calendar->calendarScale, u"GREGORIAN"_s);
    QCOMPARE(calendar->events.size(), 2);
    QVERIFY(calendar->timeZones.isEmpty());

    const ICEvent &standUp = calendar->events.at(0);
    QCOMPARE(standUp.summary, u"Stand-up"_s);
    // A time ending in "Z" gives an ICDateTime with no tzId, shown by the empty third argument.
    QCOMPARE(standUp.dtStart, ICDateTime(utc(2025, 3, 5, 13, 0), DateTimeType::dateTime, {}));
    QCOMPARE(standUp.dtEnd, ICDateTime(utc(2025, 3, 5, 13, 30), DateTimeType::dateTime, {}));
    QCOMPARE(standUp.dtCreated, utc(2025, 3, 1, 7, 59));
    QCOMPARE(standUp.lastModified, utc(2025, 3, 1, 8, 0));
    QVERIFY(!standUp.location); // "LOCATION:" has no value
    QCOMPARE(standUp.url, QUrl(u"https://calendar.example.com/event?eid=abc"_s));
    QCOMPARE(decoded(standUp.description),
             u"Rejoindre : https://meet.example.com/abc-defg-hij\nPlus d'infos : "
             "https://support.example.com/a/users/answer/9282720"_s);
    QCOMPARE(standUp.attendees->size(), 2);
    QCOMPARE(standUp.attendees->at(1).participationStatus, ParticipationStatus::tenative);
    QCOMPARE(describe(standUp.nonStandardProperties),
             u"X-EXAMPLE-CONFERENCE=https://meet.example.com/abc-defg-hij"_s);

    QVERIFY(standUp.recurrenceRule);
    const ICRRule &rule = *standUp.recurrenceRule;
    QCOMPARE(rule.frequency, ICRRule::Frequency::weekly);
    QCOMPARE(rule.startOfWorkweek, ICRRule::DayOfWeek::monday);
    QCOMPARE(rule.byDay, QList<ICRRule::Day>{ICRRule::Day(ICRRule::DayOfWeek::wednesday)});
    // until() is read through an accessor because count and until are kept mutually exclusive by
    // ICRRule's setters.
    QCOMPARE(rule.until()->date, utc(2025, 4, 30, 21, 59, 59));
    QVERIFY(!rule.count());

    const ICEvent &allDay = calendar->events.at(1);
    QCOMPARE(allDay.status, u"CANCELLED"_s);
    QCOMPARE(allDay.summary, u"Séminaire"_s);
    // The one-argument ICDateTime form is used for a date-only value; its instant is the start of
    // that day in the system zone, expressed in UTC.
    QCOMPARE(allDay.dtStart, ICDateTime(QDate(2025, 3, 10).startOfDay().toUTC()));
    QCOMPARE(allDay.dtEnd, ICDateTime(QDate(2025, 3, 11).startOfDay().toUTC()));
    // Here attendees is a present but empty list, while nonStandardProperties is absent rather
    // than empty.
    QVERIFY(allDay.attendees && allDay.attendees->isEmpty());
    QVERIFY(!allDay.nonStandardProperties);
}

// Parsing the raw bytes and parsing the same bytes decoded to a QString must give equal
// descriptions and start times, so both parseCalendar overloads read alike.
void TestParser::octetsAndTextReadAlike()
{
    const QByteArray bytes = fixture("web-invitation.ics");
    const auto fromOctets = ICParser::parseCalendar(bytes);
    const auto fromText = ICParser::parseCalendar(QStringView(QString::fromUtf8(bytes)));
    QVERIFY(fromOctets && fromText);
    QCOMPARE(fromOctets->events.at(0).description, fromText->events.at(0).description);
    QCOMPARE(fromOctets->events.at(0).dtStart, fromText->events.at(0).dtStart);
}

void TestParser::invalidUtf8ReadsAsNothing()
{
    // A byte that is not valid UTF-8 anywhere in the file makes parseCalendar return nothing for
    // the whole calendar, not just drop the SUMMARY.
    const QByteArray latin1 = "BEGIN:VCALENDAR\r\nPRODID:-//A//B//EN\r\nBEGIN:VEVENT\r\n"
                              "SUMMARY:caf\xE9\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    QVERIFY(!ICParser::parseCalendar(latin1));
    // Cut in two by a fold, the same character is valid once the fold is joined.
    const QByteArray folded = "BEGIN:VCALENDAR\r\nPRODID:-//A//B//EN\r\nBEGIN:VEVENT\r\n"
                              "SUMMARY:caf\xC3\r\n \xA9\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // The two bytes of one character sit on either side of a fold, so the bytes must be unfolded
    // before they are decoded for this to parse.
    const auto calendar = ICParser::parseCalendar(folded);
    QVERIFY(calendar);
    QCOMPARE(calendar->events.first().summary, u"café"_s);
}

// Each row gives the event's lines, the expected summary and description (a null string means
// absent), the expected attendee addresses in order, and describe() of the event's extensions.
void TestParser::eventLinesAroundNestedBlocks_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("summary"); // null: absent
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("attendees");
    QTest::addColumn<QString>("extensions");

    const QStringList alarm{u"BEGIN:VALARM"_s, u"ACTION:DISPLAY"_s, u"DESCRIPTION:Rappel"_s,
                            u"TRIGGER:-PT15M"_s, u"X-ALARM-ID:a1"_s, u"END:VALARM"_s};
    // Parsing returns to the event after END:VALARM, so SUMMARY and X-LATE there are the event's,
    // while the alarm's DESCRIPTION and X-ALARM-ID are not.
    QTest::newRow("lines after an alarm are the event's")
        << (QStringList{u"UID:1"_s} + alarm
            + QStringList{u"SUMMARY:après le rappel"_s, u"X-LATE:1"_s})
        << u"après le rappel"_s << QString() << QStringList() << u"X-LATE=1"_s;
    QTest::newRow("the alarm's own lines are not")
        << (QStringList{u"UID:1"_s} + alarm) << QString() << QString() << QStringList()
        << u"absent"_s;
    // First-line-wins holds across the alarm: the SUMMARY after it does not replace the earlier
    // one.
    QTest::newRow("a line before the alarm wins over one after it")
        << (QStringList{u"SUMMARY:avant"_s, u"DESCRIPTION:texte"_s} + alarm
            + QStringList{u"SUMMARY:après"_s})
        << u"avant"_s << u"texte"_s << QStringList() << u"absent"_s;
    // Only the two ATTENDEE lines outside the alarm count, and their order is kept.
    QTest::newRow("an e-mail alarm's attendee is not the event's")
        << QStringList{u"ATTENDEE:mailto:a@example.org"_s, u"BEGIN:VALARM"_s,
                       u"ACTION:EMAIL"_s, u"ATTENDEE:mailto:rappel@example.org"_s,
                       u"END:VALARM"_s, u"ATTENDEE:mailto:b@example.org"_s}
        << QString() << QString() << QStringList{u"a@example.org"_s, u"b@example.org"_s}
        << u"absent"_s;
    // Nesting deeper than one level is tracked, so the inner block's SUMMARY does not surface when
    // the inner END is reached.
    QTest::newRow("blocks nested in the alarm")
        << QStringList{u"BEGIN:VALARM"_s, u"BEGIN:X-INNER"_s, u"SUMMARY:inner"_s,
                       u"END:X-INNER"_s, u"SUMMARY:alarm"_s, u"END:VALARM"_s,
                       u"SUMMARY:event"_s}
        << u"event"_s << QString() << QStringList() << u"absent"_s;
    QTest::newRow("two alarms with a line between them")
        << (alarm + QStringList{u"DESCRIPTION:entre"_s} + alarm
            + QStringList{u"SUMMARY:fin"_s})
        << u"fin"_s << u"entre"_s << QStringList() << u"absent"_s;
    // X-UNCLOSED is never ended, yet END:VALARM closes both it and the alarm, so the following
    // SUMMARY is the event's again.
    QTest::newRow("an END closes what was opened inside its block")
        << QStringList{u"BEGIN:VALARM"_s, u"BEGIN:X-UNCLOSED"_s, u"SUMMARY:inner"_s,
                       u"END:VALARM"_s, u"SUMMARY:event"_s}
        << u"event"_s << QString() << QStringList() << u"absent"_s;
    // The extra END:VALARM and END:X-OTHER find no open block and do not end the event early.
    QTest::newRow("an END that closes nothing is passed over")
        << QStringList{u"BEGIN:VALARM"_s, u"END:VALARM"_s, u"END:VALARM"_s,
                       u"END:X-OTHER"_s, u"SUMMARY:event"_s}
        << u"event"_s << QString() << QStringList() << u"absent"_s;
    // The DESCRIPTION inside the unclosed alarm is not the event's, yet the event still ends and
    // is returned.
    QTest::newRow("an alarm left open holds every later line")
        << QStringList{u"SUMMARY:avant"_s, u"BEGIN:VALARM"_s, u"ACTION:DISPLAY"_s,
                       u"DESCRIPTION:perdu"_s}
        << u"avant"_s << QString() << QStringList() << u"absent"_s;
}

void TestParser::eventLinesAroundNestedBlocks()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, summary);
    QFETCH(QString, description);
    QFETCH(QStringList, attendees);
    QFETCH(QString, extensions);

    const ICEvent event = eventWith(lines);
    // A null column means the property must be absent; otherwise it must be present with that
    // value.
    QCOMPARE(event.summary.has_value(), !summary.isNull());
    if (!summary.isNull())
        QCOMPARE(*event.summary, summary);
    QCOMPARE(event.description.has_value(), !description.isNull());
    if (!description.isNull())
        QCOMPARE(*event.description, description);
    QStringList emails;
    // A missing attendees list reads as no addresses, and an attendee without an address counts as
    // an empty string.
    for (const ICAttendee &attendee : event.attendees.value_or(QList<ICAttendee>{}))
        emails << attendee.email.value_or(QString());
    QCOMPARE(emails, attendees);
    QCOMPARE(describe(event.nonStandardProperties), extensions);
}

// Both SUMMARY and DTSTART keep their first line even though the first DTSTART is date-only and
// the second has a time.
void TestParser::firstLineOfAPropertyWins()
{
    const ICEvent event = eventWith({u"SUMMARY:first"_s, u"SUMMARY:second"_s,
                                     u"DTSTART;VALUE=DATE:20250303"_s,
                                     u"DTSTART:20250304T090000Z"_s, u"DTEND:bad"_s,
                                     u"DTEND:20250304T100000Z"_s});
    QCOMPARE(event.summary, u"first"_s);
    QCOMPARE(event.dtStart, ICDateTime(QDate(2025, 3, 3).startOfDay().toUTC()));
    // An unreadable first line is not replaced by a later one.
    QVERIFY(!event.dtEnd);
}

// Neither event has a UID, and the first has no DTSTAMP while the second has one in a form that
// does not read. Both end up with an empty UID and a stamp equal to the parse time, which the
// before and after readings bracket.
void TestParser::missingIdentityAndStamp()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto calendar = ICParser::parseCalendar(calendarWith(
        {u"BEGIN:VEVENT"_s, u"SUMMARY:a"_s, u"END:VEVENT"_s, u"BEGIN:VEVENT"_s,
         u"SUMMARY:b"_s, u"DTSTAMP:2025-03-01"_s, u"END:VEVENT"_s}));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY(calendar);
    QCOMPARE(calendar->events.size(), 2);
    for (const ICEvent &event : calendar->events) {
        QCOMPARE(event.uid, QString());
        QVERIFY(event.dtStamp >= before && event.dtStamp <= after);
    }
    // The two events differ in summary yet compare equal, since both have the same empty UID.
    QVERIFY(calendar->events.at(0) == calendar->events.at(1));
}

// Checks that text-like values come back exactly as written: no TEXT unescaping, no case folding,
// and no removal of the upper-case scheme from ORGANIZER.
void TestParser::textValues()
{
    const ICEvent event = eventWith(
        {u"DESCRIPTION:ligne 1\\nligne 2\\, fin"_s, u"LOCATION:Salle\\; bâtiment B"_s,
         u"SUMMARY:C:\\\\new\\Nrevue"_s,
         u"ORGANIZER;CN=Claire:MAILTO:claire@example.org"_s, u"STATUS:cancelled"_s,
         u"CLASS:PRIVATE"_s, u"TRANSP:TRANSPARENT"_s, u"UID:a\\,b"_s,
         u"URL:http://exa mple.org/x"_s});
    // TEXT escapes stay as written: a backslash and an n are two characters.
    QCOMPARE(event.description, u"ligne 1\\nligne 2\\, fin"_s);
    QCOMPARE(event.location, u"Salle\\; bâtiment B"_s);
    QCOMPARE(event.summary, u"C:\\\\new\\Nrevue"_s);
    QCOMPARE(event.organizer, u"MAILTO:claire@example.org"_s);
    QCOMPARE(event.status, u"cancelled"_s);
    QCOMPARE(event.classification, u"PRIVATE"_s);
    QCOMPARE(event.timeTransparency, u"TRANSPARENT"_s);
    QCOMPARE(event.uid, u"a\\,b"_s);
    // A URL containing a space does not read, so url is absent rather than holding the raw text.
    QVERIFY(!event.url);
}

// Rows show that a sign before the digits is accepted, that a leading space or a word gives no
// value, and that X-PRIORITY is not read as PRIORITY.
void TestParser::integerProperties_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<qint64>>("priority");

    QTest::newRow("plain") << u"PRIORITY:1"_s << std::optional<qint64>(1);
    QTest::newRow("plus sign") << u"PRIORITY:+5"_s << std::optional<qint64>(5);
    QTest::newRow("minus sign") << u"PRIORITY:-1"_s << std::optional<qint64>(-1);
    QTest::newRow("space before the digits") << u"PRIORITY: 5"_s << std::optional<qint64>();
    QTest::newRow("word") << u"PRIORITY:high"_s << std::optional<qint64>();
    QTest::newRow("missing") << u"X-PRIORITY:3"_s << std::optional<qint64>();
}

void TestParser::integerProperties()
{
    QFETCH(QString, line);
    QFETCH(std::optional<qint64>, priority);
    // SEQUENCE is always present so each row also checks that a bad PRIORITY leaves the other
    // integer property untouched.
    const ICEvent event = eventWith({line, u"SEQUENCE:12"_s});
    QCOMPARE(event.priority, priority);
    QCOMPARE(event.sequence, std::optional<qint64>(12));
}

// The others column holds describe() of the parameters that are not mapped to a field, "absent"
// when there are none.
void TestParser::attendee_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<QString>>("cname");
    QTest::addColumn<QString>("email");
    QTest::addColumn<std::optional<ParticipationStatus>>("status");
    QTest::addColumn<QString>("others");

    QTest::newRow("chair")
        << u"ATTENDEE;CN=Anne;PARTSTAT=ACCEPTED;ROLE=CHAIR:mailto:anne@example.org"_s
        << std::optional<QString>(u"Anne"_s) << u"anne@example.org"_s
        << std::optional(ParticipationStatus::accepted) << u"ROLE=CHAIR"_s;
    // DELEGATED has no ParticipationStatus value, so the status is empty, and the parameter is
    // dropped rather than kept among the others.
    QTest::newRow("delegated is no status")
        << u"ATTENDEE;PARTSTAT=DELEGATED:mailto:a@example.org"_s << std::optional<QString>()
        << u"a@example.org"_s << std::optional<ParticipationStatus>() << u"absent"_s;
    // PARTSTAT values are matched case-sensitively, so a lower-case status gives no status.
    QTest::newRow("status in lower case")
        << u"ATTENDEE;PARTSTAT=tentative:mailto:a@example.org"_s << std::optional<QString>()
        << u"a@example.org"_s << std::optional<ParticipationStatus>() << u"absent"_s;
    // Without a mailto: prefix the whole value becomes the address.
    QTest::newRow("declined") << u"ATTENDEE;PARTSTAT=DECLINED:b@example.org"_s
                              << std::optional<QString>() << u"b@example.org"_s
                              << std::optional(ParticipationStatus::declined) << u"absent"_s;
    // Lower-case cn and partstat are not recognised, so both land among the other parameters and
    // name and status stay empty.
    QTest::newRow("parameter names are case-sensitive")
        << u"ATTENDEE;cn=Anne;partstat=ACCEPTED:mailto:a@example.org"_s
        << std::optional<QString>() << u"a@example.org"_s
        << std::optional<ParticipationStatus>() << u"cn=Anne,partstat=ACCEPTED"_s;
    // Each repeated parameter keeps its last value: CN gives B, ROLE gives Y, and PARTSTAT=bad
    // replaces ACCEPTED and then reads as no status.
    QTest::newRow("later parameters replace earlier ones")
        << u"ATTENDEE;CN=A;CN=B;ROLE=X;ROLE=Y;PARTSTAT=ACCEPTED;PARTSTAT=bad:c@example.org"_s
        << std::optional<QString>(u"B"_s) << u"c@example.org"_s
        << std::optional<ParticipationStatus>() << u"ROLE=Y"_s;
    // The surrounding quotes are removed and the quoted comma does not split the value.
    QTest::newRow("quoted name with a comma")
        << u"ATTENDEE;CN=\"Durand, Paul\":mailto:paul@example.org"_s
        << std::optional<QString>(u"Durand, Paul"_s) << u"paul@example.org"_s
        << std::optional<ParticipationStatus>() << u"absent"_s;
    // Only the lower-case mailto: prefix is removed; upper-case MAILTO: stays in the address.
    QTest::newRow("upper-case scheme stays")
        << u"ATTENDEE:MAILTO:a@example.org"_s << std::optional<QString>()
        << u"MAILTO:a@example.org"_s << std::optional<ParticipationStatus>() << u"absent"_s;
}

void TestParser::attendee()
{
    QFETCH(QString, line);
    QFETCH(std::optional<QString>, cname);
    QFETCH(QString, email);
    QFETCH(std::optional<ParticipationStatus>, status);
    QFETCH(QString, others);

    const ICEvent event = eventWith({line});
    QVERIFY(event.attendees);
    QCOMPARE(event.attendees->size(), 1);
    const ICAttendee &attendee = event.attendees->first();
    QCOMPARE(attendee.cname, cname);
    QCOMPARE(attendee.email, email);
    QCOMPARE(attendee.participationStatus, status);
    QCOMPARE(describe(attendee.nonStandardProperties), others);
}

// Extension keys are the property name with its parameters, so the two X-A lines are separate
// entries. Unlike standard event properties, a repeated key keeps its last value, so X-B gives
// two.
void TestParser::nonStandardProperties()
{
    const ICEvent event = eventWith({u"X-A;P=1:first"_s, u"X-A;P=2:second"_s, u"X-B:one"_s,
                                     u"X-B:two"_s, u"SUMMARY:s"_s});
    QCOMPARE(describe(event.nonStandardProperties), u"X-A;P=1=first,X-A;P=2=second,X-B=two"_s);
    // An event without X- lines has no map at all, not an empty one.
    QVERIFY(!eventWith({u"SUMMARY:s"_s}).nonStandardProperties);
}

// Four zones are parsed in one calendar. In the first, STANDARD lacks TZOFFSETFROM and is dropped,
// and only the first of three DAYLIGHT blocks is kept. In the second, the first STANDARD does not
// read and the valid second one is not used. The zone whose TZID follows its STANDARD block and
// the zone without any TZID give no entries, leaving two.
void TestParser::timeZoneBlocks()
{
    const QStringList standardWithoutFrom{
        u"BEGIN:VTIMEZONE"_s,    u"TZID:Europe/Paris"_s, u"X-LIC-LOCATION:Europe/Paris"_s,
        u"BEGIN:STANDARD"_s,     u"DTSTART:19701025T030000"_s, u"TZOFFSETTO:+0100"_s,
        u"END:STANDARD"_s,       u"BEGIN:DAYLIGHT"_s,     u"DTSTART:19700329T020000"_s,
        u"TZOFFSETFROM:+0100"_s, u"TZOFFSETTO:+0200"_s,   u"TZNAME:CEST"_s,
        u"END:DAYLIGHT"_s,       u"BEGIN:DAYLIGHT"_s,     u"DTSTART:19800329T020000"_s,
        u"TZOFFSETFROM:+0100"_s, u"TZOFFSETTO:+0300"_s,   u"END:DAYLIGHT"_s,
        u"BEGIN:DAYLIGHT"_s,     u"DTSTART:19900329T020000"_s, u"TZOFFSETFROM:+0100"_s,
        u"TZOFFSETTO:+0400"_s,   u"END:DAYLIGHT"_s,       u"END:VTIMEZONE"_s};
    const QStringList badFirstStandard{
        u"BEGIN:VTIMEZONE"_s,    u"TZID:Bad/Start"_s,     u"BEGIN:STANDARD"_s,
        u"DTSTART:1970-10-25"_s, u"TZOFFSETFROM:+0200"_s, u"TZOFFSETTO:+0100"_s,
        u"END:STANDARD"_s,       u"BEGIN:STANDARD"_s,     u"DTSTART:19701025T030000"_s,
        u"TZOFFSETFROM:+0200"_s, u"TZOFFSETTO:+0100"_s,   u"END:STANDARD"_s,
        u"END:VTIMEZONE"_s};
    const QStringList tzidAfterNestedBlock{
        u"BEGIN:VTIMEZONE"_s, u"BEGIN:STANDARD"_s,   u"DTSTART:19701025T030000"_s,
        u"TZOFFSETFROM:+0200"_s, u"TZOFFSETTO:+0100"_s, u"END:STANDARD"_s,
        u"TZID:Late/Zone"_s,  u"END:VTIMEZONE"_s};
    const QStringList noTzid{u"BEGIN:VTIMEZONE"_s, u"X-NAME:x"_s, u"END:VTIMEZONE"_s};

    const auto calendar = ICParser::parseCalendar(
        calendarWith(standardWithoutFrom + badFirstStandard + tzidAfterNestedBlock + noTzid));
    QVERIFY(calendar);
    QCOMPARE(calendar->timeZones.size(), 2);

    const ICTimeZone &paris = calendar->timeZones.at(0);
    QCOMPARE(paris.timeZoneId, u"Europe/Paris"_s);
    QVERIFY(!paris.standard);
    QVERIFY(paris.daylight);
    // "+0200" is the first DAYLIGHT block's offset; the later "+0300" and "+0400" blocks are
    // ignored.
    QCOMPARE(paris.daylight->timeZoneOffsetTo, u"+0200"_s);
    QCOMPARE(paris.daylight->timeZoneName, u"CEST"_s);
    QCOMPARE(paris.daylight->dtStart, local(1970, 3, 29, 2, 0));
    // X-LIC-LOCATION is kept as a non-standard property of the zone itself.
    QCOMPARE(describe(paris.nonStandardProperties), u"X-LIC-LOCATION=Europe/Paris"_s);

    // Only the first STANDARD block counts, even when it does not read.
    const ICTimeZone &bad = calendar->timeZones.at(1);
    QCOMPARE(bad.timeZoneId, u"Bad/Start"_s);
    QVERIFY(!bad.standard);
    QVERIFY(!bad.daylight);
}

// Calendars compare equal when their events share UIDs, even with different summaries, and differ
// when the UIDs differ.
void TestParser::equalityFollowsIdentity()
{
    const auto first = ICParser::parseCalendar(calendarWith(
        {u"BEGIN:VEVENT"_s, u"UID:u1"_s, u"SUMMARY:un"_s, u"END:VEVENT"_s}));
    const auto renamed = ICParser::parseCalendar(calendarWith(
        {u"BEGIN:VEVENT"_s, u"UID:u1"_s, u"SUMMARY:deux"_s, u"END:VEVENT"_s}));
    const auto otherUid = ICParser::parseCalendar(calendarWith(
        {u"BEGIN:VEVENT"_s, u"UID:u2"_s, u"SUMMARY:un"_s, u"END:VEVENT"_s}));
    QVERIFY(first && renamed && otherUid);
    QVERIFY(*first == *renamed);
    QVERIFY(!(*first == *otherUid));
    QCOMPARE(first->onlyEvent()->summary, u"un"_s);

    ICalendar withDifferentProduct = *first;
    // No leading dash and a trailing empty segment still give the same segments, so the calendars
    // stay equal; changing the last segment to another value makes them differ.
    withDifferentProduct.productId.raw = u"//Quorvel//Tests//FR//"_s;
    QVERIFY(withDifferentProduct == *first);
    withDifferentProduct.productId.raw = u"-//Quorvel//Tests//EN"_s;
    QVERIFY(!(withDifferentProduct == *first));

    // onlyEvent gives an event only when the list holds exactly one, and onlyTimeZone gives
    // nothing here since the calendar has no zones.
    ICalendar twoEvents = *first;
    twoEvents.events.append(otherUid->events.first());
    QVERIFY(!twoEvents.onlyEvent());
    QVERIFY(!twoEvents.onlyTimeZone());
}

// Runs the slots without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestParser)
#include "tst_icparser.moc"
