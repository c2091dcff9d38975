// The sheet's sections driven through their widgets: the video meeting
// section against a local fake of the Google Calendar API, the date section's
// pickers and switch, and the team's chips.
#include "SheetFixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>

using namespace Qt::StringLiterals;
using namespace editortest;

// Each test function gets a freshly set up sheet fixture through init and cleanup, then drives one
// section through its widgets and reads the results back from m_item, the fake Google service's
// captured requests and the console.
class TstEditorSections : public QObject, public SheetFixture
{
    Q_OBJECT

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Follows a Meet request from the create click to the links written into the description and
    // the buttons that open them.
    void meetingLinksGoIntoTheDescription();
    void meetingRefusedOrWithoutMeet_data();
    void meetingRefusedOrWithoutMeet();
    void meetingAnswerAfterTheSheetEndedChangesNothing();
    void meetingLinksFoundWhenShown();
    void dateSection_data();
    void dateSection();
    void teamChipsByFirm();
    void titleAndDescriptionShownWithoutDirectionControls();
};

void TstEditorSections::meetingLinksGoIntoTheDescription()
{
    // A remembered Google account lets the section send its request; the bearer token checked
    // further down comes from the fixture's sign-in.
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    // The fake answers every request with this status and body, so one click leads to one known
    // reply.
    m_google->setReply(200, meetAnswer);
    Sprint item = drawnItem(u"Point client"_s);
    item.description = u"Ordre du jour"_s;
    SprintView &sheet = open(SprintViewType::creation, item);
    // The visios section appears only after the sheet has settled, so it is awaited rather than
    // read at once.
    QTRY_VERIFY(sheet.visiosSection());
    sectionVisiosView *visios = sheet.visiosSection();
    // With no link found yet, only the create button shows and the meet button stays hidden.
    QVERIFY(visios->createButton()->isVisible());
    QVERIFY(!visios->meetButton()->isVisible());
    click(visios->createButton());
    // The create button is disabled while the request runs, so a second click cannot send a second
    // event.
    QVERIFY(!visios->createButton()->isEnabled()); // one request at a time
    QTRY_VERIFY(visios->meetLink().has_value());
    // The links are appended after the existing text, each on its own line: meet link first, event
    // link second.
    QCOMPARE(m_item.description, std::optional<QString>(u"Ordre du jour\nhttps://meet.google.com/abc-defg-hij\n"
                                                        "https://www.google.com/calendar/event?eid=abc"_s));
    // The section's editor shows exactly what the item now holds, so the two cannot drift apart.
    QCOMPARE(visios->editor()->toPlainText(), *m_item.description);
    QVERIFY(!visios->createButton()->isVisible());
    QVERIFY(visios->meetButton()->isVisible());
    QVERIFY(visios->eventButton()->isVisible());
    // Exactly one request reached the fake, and it carried the sign-in token as a bearer header.
    QCOMPARE(m_google->captured().size(), 1);
    QCOMPARE(m_google->captured().first().header("Authorization"), QByteArray("Bearer ya29.fake-token"));
    QVERIFY(m_world->console.contains(u"Lien de visioconférence Google Meet: https://meet.google.com/abc-defg-hij"_s));
    QVERIFY(m_world->console.contains(
        u"Lien de l'evenement Google Meet: https://www.google.com/calendar/event?eid=abc"_s));
    // The token may go in the header but must not appear in any console line.
    for (const QString &line : m_world->console.lines())
        QVERIFY2(!line.contains(m_signIn->token), qPrintable(line));

    // Each button opens its own link; m_opened records the addresses in click order.
    click(visios->meetButton());
    click(visios->eventButton());
    QCOMPARE(m_opened, (QList<QUrl>{QUrl(u"https://meet.google.com/abc-defg-hij"_s),
                                    QUrl(u"https://www.google.com/calendar/event?eid=abc"_s)}));
}

// Two failures: a 401 leaves the description untouched and shows create again, while an event
// without a Meet link still adds its event link and shows the event button instead of create.
void TstEditorSections::meetingRefusedOrWithoutMeet_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("createShown");

    QTest::newRow("401") << 401 << meetAnswer << u"Ordre du jour"_s << u"statut HTTP 401"_s << true;
    QTest::newRow("event without Meet")
        << 200 << QByteArray(R"({"htmlLink": "https://www.google.com/calendar/event?eid=zz", "conferenceData": {}})")
        << u"Ordre du jour\nhttps://www.google.com/calendar/event?eid=zz"_s << u"sans lien Meet"_s << false;
}

void TstEditorSections::meetingRefusedOrWithoutMeet()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, description);
    QFETCH(QString, message);
    QFETCH(bool, createShown);

    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    m_google->setReply(status, answer);
    Sprint item = drawnItem();
    item.description = u"Ordre du jour"_s;
    SprintView &sheet = open(SprintViewType::creation, item);
    QTRY_VERIFY(sheet.visiosSection());
    click(sheet.visiosSection()->createButton());
    // The header's message line reports the failure, and its text must contain the row's message.
    QTRY_VERIFY(sheet.header()->messageLabel()->isVisible());
    QVERIFY2(sheet.header()->messageLabel()->text().contains(message), qPrintable(sheet.header()->messageLabel()->text()));
    QCOMPARE(m_item.description, std::optional<QString>(description));
    // Neither failure yields a meet link.
    QVERIFY(!sheet.visiosSection()->meetLink());
    // The create and event buttons are never both shown: one or the other, depending on whether an
    // event link came back.
    QCOMPARE(sheet.visiosSection()->createButton()->isVisible(), createShown);
    QCOMPARE(sheet.visiosSection()->eventButton()->isVisible(), !createShown);
    // After a refusal the create button is enabled again, so the user can retry.
    if (createShown)
        QVERIFY(sheet.visiosSection()->createButton()->isEnabled());
}

// An answer that arrives after the sheet was closed, or after it was destroyed, must not touch the
// item or the message line.
void TstEditorSections::meetingAnswerAfterTheSheetEndedChangesNothing()
{
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    // This answer has no conferenceData, so reading it logs that no Meet link was found, which
    // gives the test a visible sign that the answer was processed.
    m_google->setReply(200, R"({"htmlLink": "https://www.google.com/calendar/event?eid=late"})");
    SprintView &sheet = open(SprintViewType::creation, drawnItem());
    QTRY_VERIFY(sheet.visiosSection());
    click(sheet.visiosSection()->createButton());
    // The owner ends the sheet before the answer is in, and its item goes
    // back to the placeholder.
    click(sheet.header()->closeButton());
    // Closing the sheet counts as one cancel for the fixture.
    QCOMPARE(m_cancels, 1);
    m_item = Sprint{};
    // The late answer is still read and logged, but it is not applied.
    QTRY_VERIFY(m_world->console.contains(u"Aucun lien Meet trouvé."_s));
    // The item stays at its placeholder: no description was written into it.
    QVERIFY(!m_item.description);
    QVERIFY(!sheet.header()->messageLabel()->isVisible());

    // Destroyed while the request runs: nothing happens either.
    SprintView &second = open(SprintViewType::creation, drawnItem());
    QTRY_VERIFY(second.visiosSection());
    click(second.visiosSection()->createButton());
    // Resetting m_sheet destroys the sheet while its request is still in flight.
    m_sheet.reset();
    // A count of two shows that the second answer was also read after the destruction, and the
    // check below shows it changed nothing.
    QTRY_COMPARE(m_world->console.count(u"Aucun lien Meet trouvé."_s), 2);
    QVERIFY(!m_item.description);
}

// Links already in a stored description are found when the sheet opens for edition, without
// sending any request.
void TstEditorSections::meetingLinksFoundWhenShown()
{
    m_signIn->remembered = GoogleAccount{u"me@example.org"_s};
    Sprint item = drawnItem();
    item.description = u"Rejoindre https://meet.google.com/abc-defg-hij\nhttps://www.google.com/calendar/event?eid=1"_s;
    SprintView &sheet = open(SprintViewType::edition, item);
    QTRY_VERIFY(sheet.visiosSection());
    QVERIFY(!sheet.visiosSection()->createButton()->isVisible());
    QVERIFY(sheet.visiosSection()->meetButton()->isVisible());
    QVERIFY(sheet.visiosSection()->eventButton()->isVisible());
    // Finding the links logs "new visio".
    QVERIFY(m_world->console.contains(u"new visio"_s));

    // A calendar address alone is no meeting: only the create button shows.
    m_sheet.reset();
    item.description = u"https://www.google.com/calendar/event?eid=1"_s;
    SprintView &other = open(SprintViewType::edition, item);
    QTRY_VERIFY(other.visiosSection());
    QVERIFY(other.visiosSection()->createButton()->isVisible());
    QVERIFY(!other.visiosSection()->eventButton()->isVisible());
}

// Each row gives the item's dates, hours and length in days, one action on the date section, the
// four fields expected afterwards and whether the undefined-hours switch shows instead of the hour
// pickers.
void TstEditorSections::dateSection_data()
{
    QTest::addColumn<QString>("startDate");
    QTest::addColumn<std::optional<QString>>("startHour");
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<std::optional<QString>>("endHour");
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected"); // start date, start hour, end date, end hour
    QTest::addColumn<bool>("toggleShown");

    using O = std::optional<QString>;
    // O() is an absent hour and empty is a present but empty one; the section treats the two
    // differently, and the result string shows absent as "-" and empty as nothing.
    const O empty = QString();
    // Moving the day from the 12th to the 14th moves the end date with it and keeps both hours.
    QTest::newRow("day moves, end follows") << u"2024-03-12"_s << O(u"14:00"_s) << u"2024-03-12"_s << O(u"15:00"_s)
                                            << 0.125 << u"day 2024-03-14"_s
                                            << u"2024-03-14 14:00 2024-03-14 15:00"_s << false;
    // For an item four days long, changing the start hour to 10:00 brings the end back to the
    // start day, at 18:00.
    QTest::newRow("start hour pulls a long item's end day back")
        << u"2024-03-12"_s << O(u"09:00"_s) << u"2024-03-15"_s << O(u"18:00"_s) << 4.0 << u"start 10:00"_s
        << u"2024-03-12 10:00 2024-03-12 18:00"_s << false;
    // 02:30 does not exist on 2024-03-31 in the local zone, so the start lands on 03:30.
    QTest::newRow("start in the hour skipped in spring")
        << u"2024-03-31"_s << O(u"01:00"_s) << u"2024-03-31"_s << O(u"05:00"_s) << 0.5 << u"start 02:30"_s
        << u"2024-03-31 03:30 2024-03-31 05:00"_s << false;
    QTest::newRow("end hour alone") << u"2024-03-12"_s << O(u"09:00"_s) << u"2024-03-13"_s << O(u"10:00"_s) << 1.0
                                    << u"end 11:30"_s << u"2024-03-12 09:00 2024-03-13 11:30"_s << false;
    // The toggle gives hours starting from 09:00, and half a day adds 4 hours, which puts the end
    // at 13:00; a day therefore counts 8 hours.
    QTest::newRow("hours given, 09:00 plus half a day")
        << u"2024-03-12"_s << O() << u"2024-03-12"_s << empty << 0.5 << u"toggle"_s
        << u"2024-03-12 09:00 2024-03-12 13:00"_s << false;
    // From a 10:00 start, one day of 8 hours ends at 18:00.
    QTest::newRow("hours given from 10:00") << u"2024-03-12"_s << O(u"10:00"_s) << u"2024-03-12"_s << empty << 1.0
                                            << u"toggle"_s << u"2024-03-12 10:00 2024-03-12 18:00"_s << false;
    // Two days add 16 hours to 09:00, giving 25:00, which wraps to 01:00 on the same date: the end
    // lies before the start, so the save button is disabled.
    QTest::newRow("two days from no start: end before start")
        << u"2024-03-12"_s << O() << u"2024-03-12"_s << empty << 2.0 << u"toggle"_s
        << u"2024-03-12 09:00 2024-03-12 01:00"_s << false;
    // Without hours, changing the day keeps the switch shown and sets the start hour to 00:00 and
    // the end hour to empty, hence the trailing space in the expected text.
    QTest::newRow("no start hour, new day, no end hour")
        << u"2024-03-12"_s << O() << u"2024-03-12"_s << empty << 1.0 << u"day 2024-03-13"_s
        << u"2024-03-13 00:00 2024-03-13 "_s << true;
    // With "none" no widget is touched; the absent end hour stays "-", and the start hour shows
    // the pickers.
    QTest::newRow("start hour, no end hour: pickers") << u"2024-03-12"_s << O(u"09:00"_s) << u"2024-03-12"_s << O()
                                                      << 1.0 << u"none"_s << u"2024-03-12 09:00 2024-03-12 -"_s
                                                      << false;
}

void TstEditorSections::dateSection()
{
    QFETCH(QString, startDate);
    QFETCH(std::optional<QString>, startHour);
    QFETCH(QString, endDate);
    QFETCH(std::optional<QString>, endHour);
    QFETCH(double, time);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QFETCH(bool, toggleShown);

    Sprint item = drawnItem();
    item.start_date = startDate;
    item.start_hour = startHour;
    item.end_date = endDate;
    item.end_hour = endHour;
    // The data column is a double because QTest rows hold it that way; the item stores the length
    // as a float.
    item.time = float(time);
    SprintView &sheet = open(SprintViewType::creation, item);
    sectionDateView *date = sheet.dateSection();
    // Opening the sheet must write nothing back, so any later change comes from the action alone.
    QVERIFY(m_item == item); // showing changes nothing
    // The first word of the action picks the widget and the second is its value; any other word,
    // such as "none", does nothing.
    const QStringList parts = action.split(u' ');
    if (parts.first() == u"day")
        date->datePicker()->setDate(QDate::fromString(parts.at(1), Qt::ISODate));
    else if (parts.first() == u"start")
        date->startPicker()->setTime(QTime::fromString(parts.at(1), u"HH:mm"_s));
    else if (parts.first() == u"end")
        date->endPicker()->setTime(QTime::fromString(parts.at(1), u"HH:mm"_s));
    else if (parts.first() == u"toggle")
        click(date->undefinedToggle());

    // value_or turns an absent hour into "-" so it can be told apart from an empty one in the
    // comparison.
    const QString got = QStringList{m_item.start_date, m_item.start_hour.value_or(u"-"_s), m_item.end_date,
                                    m_item.end_hour.value_or(u"-"_s)}
                            .join(u' ');
    QCOMPARE(got, expected);
    // The switch and the start picker are shown one in place of the other.
    QCOMPARE(date->undefinedToggle()->isVisible(), toggleShown);
    QCOMPARE(date->startPicker()->isVisible(), !toggleShown);
    if (toggleShown)
        QVERIFY(date->undefinedToggle()->isChecked());
    // The save waits while the end lies before the start.
    QCOMPARE(sheet.footer()->saveButton()->isEnabled(), m_item.endDateTime() >= m_item.startDateTime() || toggleShown);
}

// The team section shows chips only for the chosen firm, and people chosen in the other firm stay
// in the selection while hidden.
void TstEditorSections::teamChipsByFirm()
{
    // Reads the chips' pseudonyms in display order.
    const auto names = [](const QList<TeamChip *> &chips) {
        QStringList out;
        for (const TeamChip *c : chips)
            out.append(c->user().pseudo);
        return out;
    };
    Sprint merged = drawnItem();
    merged.id = u"12"_s;
    // Three users are chosen on the stored item, and the chips are checked against them.
    merged._users = QStringList{u"bea"_s, u"dan"_s, u"zed"_s};
    SprintView &sheet = open(SprintViewType::edition, merged);
    sectionTeamView *team = sheet.teamSection();
    QCOMPARE(names(team->chips()), (QStringList{u"ana"_s, u"bea"_s, u"cal"_s}));
    // People of the other firm stay chosen while hidden.
    QCOMPARE(sheet.model().selectPeople().size(), 2);
    // bea is chosen and drawn fully opaque, while ana, not chosen, is drawn at 0.3.
    QCOMPARE(team->chips().at(1)->chipOpacity(), 1.0);
    QCOMPARE(team->chips().at(0)->chipOpacity(), 0.3);
    // The firm picker's segment index is the EntityType value cast to int.
    click(team->firmPicker()->segment(int(EntityType::selvane)));
    QCOMPARE(names(team->chips()), (QStringList{u"dan"_s, u"eve"_s}));
    // dan, chosen on the item, shows as checked once his firm is displayed.
    QVERIFY(team->chips().at(0)->isChecked());
    click(team->chips().at(1));
    // Clicking eve adds her to the two already chosen, making three.
    QCOMPARE(sheet.model().selectPeople().size(), 3);
    // A person without a stored colour is blue.
    QCOMPARE(team->chips().at(1)->color(), Palette::blue());

    // A user of the internal entity sees no firm chosen and no chip.
    m_sheet.reset();
    // The setting changes which firm is chosen when a sheet opens, so it is written before the
    // next open.
    Settings::instance().setValue(Keys::userEntity, u"interne"_s);
    SprintView &internal = open(SprintViewType::creation, drawnItem());
    // For the internal entity no firm is current and the section shows no chips.
    QVERIFY(!internal.teamSection()->firmPicker()->current());
    QVERIFY(internal.teamSection()->chips().isEmpty());
}

// What the item holds is shown in the order it is stored, and stays as the
// service has it until the user types.
void TstEditorSections::titleAndDescriptionShownWithoutDirectionControls()
{
    // The title starts with U+202E, a Unicode right-to-left override, and the field shows the text
    // without it.
    Sprint item = drawnItem(QString::fromUtf16(u"\u202Egnp.exe"));
    item.id = u"12"_s;
    // The description holds directional isolates (U+2067 and U+2069) and a right-to-left mark
    // (U+200F); the editor drops them and keeps the trailing space.
    item.description = QString::fromUtf16(u"Voir \u2067pi\u00E8ce\u2069 jointe \u200F");
    SprintView &sheet = open(SprintViewType::edition, item);

    QCOMPARE(sheet.evenementSection()->titleField()->text(), u"gnp.exe"_s);
    QCOMPARE(sheet.descriptionSection()->editor()->toPlainText(), u"Voir pièce jointe "_s);
    // Only the display is cleaned: the item keeps the characters exactly as the service sent them.
    QCOMPARE(m_item.title, item.title);
    QCOMPARE(m_item.description, item.description);
    // Showing the cleaned text does not count as an edit.
    QVERIFY(!sheet.model().hasUnsavedChanges());
}

// QTEST_MAIN builds the QApplication the widgets need and runs every private slot in declaration
// order.
QTEST_MAIN(TstEditorSections)
#include "tst_editorsections.moc"
