#include "kit/Palette.h"
#include "kit/WindowRules.h"
#include "kit/WindowState.h"
#include "platform/Clock.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QTest>

using namespace WindowRules;

class TstWindowRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void weekStep_data();
    void weekStep();
    void displayToggles_data();
    void displayToggles();
    void postItPress_data();
    void postItPress();
    void calendarFiles_data();
    void calendarFiles();
    void chipPeopleAndColours();
    void servicePages_data();
    void servicePages();
    void serviceNotice_data();
    void serviceNotice();
    void personToggle();

    void stateStartsLikeANewWindow();
    void stateAnnouncesChangesOnly();
    void stateToolbarActions();
};

namespace {

QDateTime at(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

User person(const QString &id, const QString &pseudo, const QString &entity)
{
    return User{id, pseudo, entity};
}

} // namespace

void TstWindowRules::cleanup()
{
    Clock::setSource({});
}

// The program runs in Europe/Paris here (see the test's environment): clocks go
// forward on 31 March 2024 and back on 27 October 2024.
void TstWindowRules::weekStep_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<int>("weeks");
    QTest::addColumn<QDateTime>("to");
    QTest::newRow("plain week") << at(2024, 3, 13, 10) << 1 << at(2024, 3, 20, 10);
    QTest::newRow("spring forward, Monday 00:30") << at(2024, 3, 25, 0, 30) << 1 << at(2024, 4, 1, 0, 30);
    QTest::newRow("spring, going back") << at(2024, 4, 1, 0, 30) << -1 << at(2024, 3, 25, 0, 30);
    QTest::newRow("autumn back, Monday 00:30") << at(2024, 10, 21, 0, 30) << 1 << at(2024, 10, 28, 0, 30);
    QTest::newRow("autumn, going back") << at(2024, 10, 28, 0, 30) << -1 << at(2024, 10, 21, 0, 30);
    QTest::newRow("year end") << at(2024, 12, 30, 9) << 1 << at(2025, 1, 6, 9);
}

void TstWindowRules::weekStep()
{
    QFETCH(QDateTime, from);
    QFETCH(int, weeks);
    QFETCH(QDateTime, to);
    const QDateTime got = shiftedWeek(from, weeks);
    QCOMPARE(got, to);
    // Never the same week twice, never a week skipped.
    QCOMPARE(got.date().weekNumber() - from.date().weekNumber() == weeks
                 || from.date().year() != got.date().year(),
             true);
    QCOMPARE(got.time(), from.time());
}

void TstWindowRules::displayToggles_data()
{
    QTest::addColumn<bool>("car");
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("pressVehicle"); // else the check button
    QTest::addColumn<bool>("carAfter");
    QTest::addColumn<bool>("checkAfter");
    QTest::newRow("vehicle on, check was on") << false << true << true << true << false;
    QTest::newRow("vehicle off, check stays off") << true << false << true << false << false;
    QTest::newRow("vehicle on alone") << false << false << true << true << false;
    QTest::newRow("check on, vehicle was on") << true << false << false << false << true;
    QTest::newRow("check off, vehicle stays off") << false << true << false << false << false;
    QTest::newRow("check on alone") << false << false << false << false << true;
}

void TstWindowRules::displayToggles()
{
    QFETCH(bool, car);
    QFETCH(bool, check);
    QFETCH(bool, pressVehicle);
    QFETCH(bool, carAfter);
    QFETCH(bool, checkAfter);
    const DisplayToggles before{car, check};
    const DisplayToggles after = pressVehicle ? toggledVehicle(before) : toggledCheck(before);
    QCOMPARE(after.car, carAfter);
    QCOMPARE(after.check, checkAfter);
}

void TstWindowRules::postItPress_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opensPage");
    QTest::newRow("plain") << int(Qt::NoModifier) << false;
    QTest::newRow("shift") << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl") << int(Qt::ControlModifier) << true;
    QTest::newRow("meta") << int(Qt::MetaModifier) << true;
    QTest::newRow("ctrl and shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << true;
}

void TstWindowRules::postItPress()
{
    QFETCH(int, modifiers);
    QFETCH(bool, opensPage);
    QCOMPARE(WindowRules::postItPress(Qt::KeyboardModifiers(modifiers)) == PostItPress::openPostitPage, opensPage);
}

void TstWindowRules::calendarFiles_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("imported");
    QTest::newRow("file") << QUrl::fromLocalFile("/home/anne/invitation.ics") << true;
    QTest::newRow("two dots") << QUrl::fromLocalFile("/tmp/a.b.ics") << true;
    QTest::newRow("capitals") << QUrl::fromLocalFile("/tmp/INVITATION.ICS") << false;
    QTest::newRow("mixed case") << QUrl::fromLocalFile("/tmp/invitation.Ics") << false;
    QTest::newRow("text file") << QUrl::fromLocalFile("/tmp/notes.txt") << false;
    QTest::newRow("no extension") << QUrl::fromLocalFile("/tmp/ics") << false;
    QTest::newRow("hidden name only") << QUrl::fromLocalFile("/tmp/.ics") << false;
    QTest::newRow("folder with dot") << QUrl::fromLocalFile("/tmp/cal.ics/notes") << false;
    QTest::newRow("longer extension") << QUrl::fromLocalFile("/tmp/a.icsx") << false;
    QTest::newRow("sign-in redirect") << QUrl("com.example.app:/oauth2redirect?code=x") << false;
    QTest::newRow("query is no extension") << QUrl("https://example.com/feed?x.ics") << false;
}

void TstWindowRules::calendarFiles()
{
    QFETCH(QUrl, url);
    QFETCH(bool, imported);
    QCOMPARE(isICSFile(url), imported);
}

void TstWindowRules::chipPeopleAndColours()
{
    const QList<User> users{person("1", "anne", "tessaro"), person("2", "bruno", "selvane"),
                            person("3", "chloé", "tessaro"), person("4", "dan", "interne")};
    const auto pseudos = [](const QList<User> &people) {
        QStringList out;
        for (const User &u : people)
            out.append(u.pseudo);
        return out;
    };
    QCOMPARE(pseudos(chipPeople(users, EntityType::tessaro)), (QStringList{"anne", "chloé"}));
    QCOMPARE(pseudos(chipPeople(users, EntityType::selvane)), (QStringList{"bruno"}));
    QCOMPARE(pseudos(chipPeople(users, EntityType::interne)), (QStringList{"dan"}));

    const QHash<QString, QColor> stored{{"anne", QColor("#3FA2C4")}};
    QCOMPARE(chipColor(stored, "anne"), QColor("#3FA2C4"));
    QCOMPARE(chipColor(stored, "chloé"), Palette::blue());
    QCOMPARE(chipColor({}, "anne"), Palette::blue());
    QCOMPARE(chipOpacity(true), 0.8);
    QCOMPARE(chipOpacity(false), 0.3);
    QCOMPARE(chipCompositionMode(true), QPainter::CompositionMode_SourceOver);
    QVERIFY(chipCompositionMode(false) != QPainter::CompositionMode_SourceOver);
}

void TstWindowRules::servicePages_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("page");
    const QString postit = QString::fromUtf16(postitPath);
    QTest::newRow("plain name") << "https://plan.example.com" << "anne" << "https://plan.example.com/taches.php?view=4&body=anne";
    QTest::newRow("empty name") << "https://plan.example.com/" << "" << "https://plan.example.com/taches.php?view=4&body=";
    QTest::newRow("ampersand") << "https://plan.example.com" << "a&b=c" << "https://plan.example.com/taches.php?view=4&body=a%26b%3Dc";
    QTest::newRow("hash") << "https://plan.example.com" << "a#b" << "https://plan.example.com/taches.php?view=4&body=a%23b";
    QTest::newRow("slash and space") << "https://plan.example.com" << "a/b c" << "https://plan.example.com/taches.php?view=4&body=a%2Fb%20c";
    QTest::newRow("accent") << "https://plan.example.com" << "léa" << "https://plan.example.com/taches.php?view=4&body=l%C3%A9a";
    QTest::newRow("no site") << "" << "anne" << "";
    QTest::newRow("not a web site") << "file:///etc" << "anne" << "";
}

void TstWindowRules::servicePages()
{
    QFETCH(QString, site);
    QFETCH(QString, user);
    QFETCH(QString, page);
    const auto url = servicePage(site, QString::fromUtf16(postitPath), user);
    QCOMPARE(url.has_value(), !page.isEmpty());
    if (url) {
        QCOMPARE(url->toString(QUrl::FullyEncoded), page);
        // The name stays whole in the page's query.
        QCOMPARE(QUrlQuery(*url).queryItemValue("body", QUrl::FullyDecoded), user);
    }
}

void TstWindowRules::serviceNotice_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("title"); // empty: no notice
    QTest::addColumn<QString>("shownFile");

    const QString file = QStringLiteral("/home/ana/.config/quorvel/quorvel.conf");
    const QString home = QStringLiteral("/home/ana");
    QTest::newRow("usable https") << "https://plan.example.test" << file << home << QString() << QString();
    QTest::newRow("usable loopback") << "http://127.0.0.1:8642" << file << home << QString() << QString();
    QTest::newRow("none") << "" << file << home << "Aucun service de planning n'est configuré."
                          << "~/.config/quorvel/quorvel.conf";
    QTest::newRow("home given with its slash")
        << "" << file << "/home/ana/" << "Aucun service de planning n'est configuré."
        << "~/.config/quorvel/quorvel.conf";
    QTest::newRow("not a web address")
        << "plan.example.test" << file << home
        << "L'adresse du service de planning configurée n'est pas une adresse web valable."
        << "~/.config/quorvel/quorvel.conf";
    QTest::newRow("plain http elsewhere, its password left out")
        << "http://ana:secret@plan.example.test" << file << home
        << "L'adresse du service de planning configurée (http://plan.example.test) doit commencer par https:// ; "
           "http n'est accepté que vers cette machine."
        << "~/.config/quorvel/quorvel.conf";
    QTest::newRow("a file outside the home folder")
        << "" << "/etc/xdg/quorvel/quorvel.conf" << home << "Aucun service de planning n'est configuré."
        << "/etc/xdg/quorvel/quorvel.conf";
    QTest::newRow("a home folder that only starts the same")
        << "" << "/home/anabel/.config/quorvel/quorvel.conf" << home
        << "Aucun service de planning n'est configuré." << "/home/anabel/.config/quorvel/quorvel.conf";
}

void TstWindowRules::serviceNotice()
{
    QFETCH(QString, url);
    QFETCH(QString, file);
    QFETCH(QString, home);
    QFETCH(QString, title);
    QFETCH(QString, shownFile);
    Config config;
    config.serviceUrl = url;
    const std::optional<ServiceNotice> notice = WindowRules::serviceNotice(config, file, home);
    QCOMPARE(notice.has_value(), !title.isEmpty());
    if (!notice)
        return;
    QCOMPARE(notice->title, title);
    QVERIFY(!notice->title.contains(QStringLiteral("secret")));
    // Where to set it: the file and the three variables, and what to do then.
    for (const QString &word : {QStringLiteral(" ") + shownFile + QStringLiteral(" "), QStringLiteral("[service]"),
                                QStringLiteral("QUORVEL_SERVICE_URL"), QStringLiteral("QUORVEL_SERVICE_USER"), QStringLiteral("QUORVEL_SERVICE_PASSWORD"),
                                QStringLiteral("relancez Quorvel")})
        QVERIFY2(notice->details.contains(word), qPrintable(word + QStringLiteral(" missing from: ") + notice->details));
}

void TstWindowRules::personToggle()
{
    const User anne = person("1", "anne", "tessaro");
    const User anneElsewhere = person("1", "anne", "selvane");
    UserSet selection = toggledPerson({}, anne);
    QVERIFY(selection.contains(anne));
    selection = toggledPerson(selection, anneElsewhere); // another record: added, not removed
    QCOMPARE(selection.size(), 2);
    selection = toggledPerson(selection, anne);
    QVERIFY(!selection.contains(anne));
    QVERIFY(selection.contains(anneElsewhere));
}

void TstWindowRules::stateStartsLikeANewWindow()
{
    const QDateTime now = at(2024, 3, 13, 10);
    WindowState state(now);
    QCOMPARE(state.weekDate(), now);
    QCOMPARE(state.postitEnable(), true);
    QCOMPARE(state.carEnable(), false);
    QCOMPARE(state.checkEnable(), false);
    QCOMPARE(state.reload(), false);
    QCOMPARE(state.isVisios(), false);
    QCOMPARE(state.showingDetail(), false);
    QCOMPARE(state.showNewDate(), false);
    QCOMPARE(state.sidebarVisible(), false);
}

void TstWindowRules::stateAnnouncesChangesOnly()
{
    WindowState state(at(2024, 3, 13, 10));
    QSignalSpy date(&state, &WindowState::weekDateChanged);
    QSignalSpy car(&state, &WindowState::carEnableChanged);
    QSignalSpy check(&state, &WindowState::checkEnableChanged);
    state.setWeekDate(at(2024, 3, 13, 10));
    state.setCarEnable(false);
    QCOMPARE(date.count(), 0);
    QCOMPARE(car.count(), 0);
    state.setWeekDate(at(2024, 3, 13, 11)); // inside the same week still counts
    QCOMPARE(date.count(), 1);

    state.toggleCheck();
    state.toggleVehicle(); // check goes off
    QCOMPARE(state.carEnable(), true);
    QCOMPARE(state.checkEnable(), false);
    QCOMPARE(check.count(), 2);
    QCOMPARE(car.count(), 1);
    state.toggleVehicle();
    QCOMPARE(state.checkEnable(), false);
    QCOMPARE(check.count(), 2);
}

void TstWindowRules::stateToolbarActions()
{
    const QDateTime now = at(2024, 3, 13, 10, 15);
    Clock::setSource([now] { return now; });
    WindowState state(at(2024, 3, 13, 10));
    QSignalSpy date(&state, &WindowState::weekDateChanged);
    QSignalSpy reload(&state, &WindowState::reloadChanged);

    state.shiftWeek(1);
    QCOMPARE(state.weekDate(), at(2024, 3, 20, 10));
    state.shiftWeek(-2);
    QCOMPARE(state.weekDate(), at(2024, 3, 6, 10));
    state.goToToday();
    QCOMPARE(state.weekDate(), now);
    QCOMPARE(date.count(), 3);

    state.toggleReload();
    state.toggleReload();
    QCOMPARE(reload.count(), 2); // each press is a change, whatever the value

    state.togglePostit();
    QCOMPARE(state.postitEnable(), false);
    state.toggleVisios();
    state.toggleDetail();
    state.toggleNewDate();
    state.toggleSidebar();
    QVERIFY(state.isVisios() && state.showingDetail() && state.showNewDate() && state.sidebarVisible());
}

QTEST_GUILESS_MAIN(TstWindowRules)
#include "tst_windowrules.moc"
