/*
 * Tests link detection in free text, the choice of a meeting address and of a calendar event page
 * among those links, and the rule that lets only web addresses reach the browser. The Invitation
 * namespace holds sample invitation bodies, both plain and HTML, that several rows share.
 * LinkDetector::links returns each link's text, position and parsed URL, and every detected link
 * is checked against the input it came from; a timing slot compares scans of a short and a long
 * hostile text through the timeratio helpers. findMeetingLink and findCalendarEventLink return an
 * empty optional when nothing qualifies. The browser test replaces the opener with a recording
 * lambda and puts back an empty one afterwards.
 */
#include "TimeRatio.h"

#include "meetings/MeetingLinks.h"
#include "platform/Browser.h"
#include "platform/LinkDetector.h"

#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

// Invitation bodies as calendar servers and mail clients write them; every
// address is made up.
namespace Invitation {

// The join address sits inside angle brackets, between an information link and an options link.
// The meeting row expects the join address, and the event-page row expects nothing from this body.
const QString teamsPlain = uR"(________________________________________________________________________________
Réunion Microsoft Teams
Rejoindre sur votre ordinateur, une application mobile ou un appareil de salle
Cliquez ici pour participer à la réunion<https://teams.microsoft.com/l/meetup-join/19%3ameeting_ZmQ4OTk2N2Et%40thread.v2/0?context=%7b%22Tid%22%3a%2211111111-2222%22%2c%22Oid%22%3a%2233333333-4444%22%7d>
ID de la réunion : 312 555 018 226
Code secret : Xk4pQ2
Pour en savoir plus<https://aka.ms/JoinTeamsMeeting> | Options de réunion<https://teams.microsoft.com/meetingOptions/?organizerId=33333333-4444&tenantId=11111111-2222&threadId=19_meeting_ZmQ4OTk2N2Et@thread.v2&messageId=0&language=fr-FR>
________________________________________________________________________________)"_s;

// The meeting address comes before a phone-number page and a calendar event page. The meeting row
// picks the first, and the event-page row picks the event page.
const QString meetPlain = uR"(Atelier planning T2
Participer avec Google Meet : https://meet.google.com/qzx-wvbn-ktr
Ou appelez le : (FR) +33 1 00 00 00 00 PIN : 123 456 789#
Plus de numéros de téléphone : https://tel.meet/qzx-wvbn-ktr?pin=1234567890123
Afficher l'événement : https://www.google.com/calendar/event?action=VIEW&eid=ZXhhbXBsZUBleGFtcGxl&tok=MTcj&ctz=Europe%2FParis&hl=fr
Invitation de Google Agenda : https://www.google.com/calendar/)"_s;

// The meeting address is on a sub-domain and carries a query with a password parameter, which the
// expected result keeps whole.
const QString zoomPlain = uR"(Claire Bernard vous invite à une réunion Zoom planifiée.

Sujet : Revue de sprint
Heure : 4 mars 2025 10:00 AM Paris

Participer à la réunion Zoom
https://us06web.zoom.us/j/81234567890?pwd=aBcDeFgHiJkLmNoPqRsTuVwXyZ.1

ID de réunion : 812 3456 7890
Code secret : 482913)"_s;

// The join address appears only in a double-quoted href attribute, and the visible anchor text is
// a sentence rather than an address.
const QString teamsHtml = uR"(<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8"></head><body><div style="width:100%"><span style="font-size:18pt">Réunion Microsoft Teams</span></div><div><a href="https://teams.microsoft.com/l/meetup-join/19%3ameeting_NzQ0YjE2%40thread.v2/0?context=%7b%22Tid%22%3a%22aaaa%22%7d" target="_blank" rel="noreferrer noopener"><span style="color:#6264A7">Cliquez ici pour participer à la réunion</span></a></div><div><a href="https://aka.ms/JoinTeamsMeeting">En savoir plus</a></div></body></html>)"_s;

// A single-quoted attribute whose address is repeated as the anchor text. The meeting row expects
// it even though the host belongs to no well-known service.
const QString visioHtml = uR"(<p>Point hebdo</p><p>Salle virtuelle : <a href='https://visio.example-company.fr/salle/direction'>https://visio.example-company.fr/salle/direction</a></p>)"_s;

} // namespace Invitation

class TestLinks : public QObject
{
    Q_OBJECT

private slots:
    void detectsLinksInText_data();
    void detectsLinksInText();
    void detectionIsLinear_data();
    void detectionIsLinear();
    void meetingLink_data();
    void meetingLink();
    void calendarEventLink_data();
    void calendarEventLink();
    void browserOpensOnlyWebAddresses_data();
    void browserOpensOnlyWebAddresses();
};

void TestLinks::detectsLinksInText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");

    QTest::newRow("none") << u"Rendez-vous à la salle 3, pas de lien."_s << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
    // A host without a scheme is not a link, and neither is a bare service name.
    QTest::newRow("bare host is not a link") << u"voir www.example.org ou teams"_s << QStringList{};
    QTest::newRow("scheme only") << u"https:// et http://"_s << QStringList{};
    QTest::newRow("sentence full stop")
        << u"Voir https://example.org/page."_s << QStringList{u"https://example.org/page"_s};
    // The trailing run "!?…" is stripped, while the '?' and '&' inside the query stay.
    QTest::newRow("trailing punctuation run")
        << u"Lien : https://example.org/a?b=1&c=2!?…"_s << QStringList{u"https://example.org/a?b=1&c=2"_s};
    QTest::newRow("comma between two")
        << u"https://a.example.org/x, https://b.example.org/y;"_s
        << QStringList{u"https://a.example.org/x"_s, u"https://b.example.org/y"_s};
    QTest::newRow("in parentheses")
        << u"(voir https://example.org/page)"_s << QStringList{u"https://example.org/page"_s};
    // A closing bracket stays only when an opening one inside the address balances it: ")" is kept
    // here and the final "." goes.
    QTest::newRow("balanced parentheses stay")
        << u"https://fr.wikipedia.org/wiki/Paris_(France)."_s
        << QStringList{u"https://fr.wikipedia.org/wiki/Paris_(France)"_s};
    QTest::newRow("square brackets")
        << u"[https://example.org/doc]"_s << QStringList{u"https://example.org/doc"_s};
    QTest::newRow("angle brackets")
        << u"participer<https://example.org/join?id=1>"_s << QStringList{u"https://example.org/join?id=1"_s};
    QTest::newRow("html attribute")
        << u"<a href=\"https://example.org/x\">ici</a>"_s << QStringList{u"https://example.org/x"_s};
    QTest::newRow("single-quoted attribute")
        << u"<a href='https://example.org/x'>ici</a>"_s << QStringList{u"https://example.org/x"_s};
    QTest::newRow("upper-case scheme")
        << u"HTTPS://EXAMPLE.ORG/A"_s << QStringList{u"HTTPS://EXAMPLE.ORG/A"_s};
    QTest::newRow("glued to a word") << u"xhttps://example.org"_s << QStringList{};
    // Only http and https count, so ftp, mailto and file addresses are all ignored.
    QTest::newRow("other schemes") << u"ftp://example.org mailto:a@example.org file:///etc/passwd"_s
                                   << QStringList{};
    QTest::newRow("line break ends it")
        << u"https://example.org/a\nsuite"_s << QStringList{u"https://example.org/a"_s};
    // The two characters backslash and n end an address just as a real line break does.
    QTest::newRow("escaped line break ends it")
        << u"https://example.org/a\\nsuite"_s << QStringList{u"https://example.org/a"_s};
    // Unlike ICSParser::meetingLinks, this detector keeps a port, '@' and '#', so the whole
    // address survives.
    QTest::newRow("port fragment and at sign")
        << u"https://example.org:8443/p/@me#top"_s << QStringList{u"https://example.org:8443/p/@me#top"_s};
    QTest::newRow("French guillemets")
        << u"«https://example.org/é»"_s << QStringList{u"https://example.org/é"_s};
    // Each bracket kind that is balanced stays, and the unmatched ')' and the ',' after it are
    // removed.
    QTest::newRow("balanced brackets of every kind stay")
        << u"https://example.org/a(b)[c]{d}), fin"_s << QStringList{u"https://example.org/a(b)[c]{d}"_s};
    // Stripping alternates: the unmatched outer ')' goes, then the '.', and the balanced "(b)"
    // remains.
    QTest::newRow("punctuation between closing brackets")
        << u"(https://example.org/a(b).)"_s << QStringList{u"https://example.org/a(b)"_s};
    // A description made to stall whoever scans it.
    QTest::newRow("80,000 closing brackets")
        << u"https://example.org/a"_s + QString(80000, u')') << QStringList{u"https://example.org/a"_s};
}

void TestLinks::detectsLinksInText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);

    QStringList found;
    // Every link must parse to a valid QUrl, and its text must sit at its position in the input,
    // measured in UTF-16 units. The found texts must also come out in text order.
    for (const LinkDetector::Link &link : LinkDetector::links(text)) {
        QVERIFY(link.url.isValid());
        QCOMPARE(text.mid(link.position, link.text.size()), link.text);
        found.append(link.text);
    }
    QCOMPARE(found, links);
}

// The scan of a text costs about its length, whatever the text. The text made
// sixteen times as long is scanned once (measured), and the text itself
// sixteen times over (the reference): a linear scan does the same work both
// ways, a quadratic one sixteen times as much on the long text. Each side
// keeps what it found until it is timed, so that both hold as much memory:
// freed after every scan, the long text's findings went back to the system
// and were faulted in again by the next scan, which a busy machine made
// several times as costly as the scan itself. Both sides are taken in turn,
// least of five rounds, on the thread's own processor time.
// Measured here: today's scan at most 1.6 times the reference beside
// sixteen memory-copying loops (release) and 2.0 under the sanitizers; the
// old ways without those loops at least 16 times (the closing brackets
// counted anew at every cut) and 15 times (a fresh search of the whole text
// from each address). The bound, 5 times, lies near their geometric middle.
void TestLinks::detectionIsLinear_data()
{
    using Make = std::function<QString(int)>;
    QTest::addColumn<Make>("make");
    QTest::addColumn<int>("size");

    // With a size of 4000, the long text carries 64,000 closing brackets.
    QTest::newRow("closing brackets after an address")
        << Make([](int n) { return u"https://example.org/a"_s + QString(n, u')'); }) << 4000;
    // Builds n distinct addresses separated by spaces, so the long text holds 16,000 of them.
    QTest::newRow("addresses in a row") << Make([](int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += u"https://example.org/%1 "_s.arg(i);
        return text;
    }) << 1000;
}

void TestLinks::detectionIsLinear()
{
    using Make = std::function<QString(int)>;
    QFETCH(Make, make);
    QFETCH(int, size);

    constexpr int times = 16;
    const QString text = make(size);
    const QString longText = make(times * size);
    // The processor time of scanning the text `count` times; 0 when a scan
    // finds nothing (then the time says nothing of the hostile case).
    const auto timed = [](const QString &scanned, int count) -> qint64 {
        // Reserving every slot first keeps vector growth from moving earlier results inside the
        // timed call.
        std::vector<QList<LinkDetector::Link>> found;
        found.reserve(size_t(count));
        const qint64 cpu = timeratio::threadTimeOf([&] {
            for (int i = 0; i < count; ++i)
                found.push_back(LinkDetector::links(scanned));
        });
        const bool none = std::any_of(found.cbegin(), found.cend(), [](const auto &links) { return links.isEmpty(); });
        return none ? 0 : cpu;
    };
    // The first callable is the measured side (the long text once) and the second is the reference
    // (the short text sixteen times). Each is taken over five rounds.
    const timeratio::Least least = timeratio::least([&] { return timed(longText, 1); },
                                                    [&] { return timed(text, times); }, 5);
    // The same summary is printed and used as the failure message, so a slow run leaves its
    // numbers in the log.
    qInfo("%s", qPrintable(least.text()));
    QVERIFY2(least.within(), qPrintable(least.text()));
}

void TestLinks::meetingLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: none

    QTest::newRow("Teams invitation")
        << Invitation::teamsPlain
        << u"https://teams.microsoft.com/l/meetup-join/19%3ameeting_ZmQ4OTk2N2Et%40thread.v2/0?context=%7b%22Tid%22%3a%2211111111-2222%22%2c%22Oid%22%3a%2233333333-4444%22%7d"_s;
    QTest::newRow("Meet invitation") << Invitation::meetPlain << u"https://meet.google.com/qzx-wvbn-ktr"_s;
    QTest::newRow("Zoom on a customer host")
        << Invitation::zoomPlain << u"https://us06web.zoom.us/j/81234567890?pwd=aBcDeFgHiJkLmNoPqRsTuVwXyZ.1"_s;
    QTest::newRow("Teams HTML description")
        << Invitation::teamsHtml
        << u"https://teams.microsoft.com/l/meetup-join/19%3ameeting_NzQ0YjE2%40thread.v2/0?context=%7b%22Tid%22%3a%22aaaa%22%7d"_s;
    QTest::newRow("company visio page") << Invitation::visioHtml << u"https://visio.example-company.fr/salle/direction"_s;
    // An earlier non-meeting address is passed over, and the later meeting address is returned.
    QTest::newRow("plain page first, then Teams")
        << u"Ordre du jour : https://wiki.example.org/odj\nRejoindre : https://teams.microsoft.com/l/meetup-join/abc"_s
        << u"https://teams.microsoft.com/l/meetup-join/abc"_s;
    // The rows from here on show that a keyword counts in the path, the host or the query,
    // whatever its letter case, and even inside a longer word.
    QTest::newRow("keyword in the path, any case")
        << u"https://portail.example.org/MeetingRoom/42"_s << u"https://portail.example.org/MeetingRoom/42"_s;
    QTest::newRow("keyword inside a longer host word")
        << u"https://bigzoomer.example.net/r/1"_s << u"https://bigzoomer.example.net/r/1"_s;
    QTest::newRow("keyword in the query")
        << u"https://rdv.example.org/?type=Visio"_s << u"https://rdv.example.org/?type=Visio"_s;
    // The first qualifying link in text order wins, whichever keyword it matched.
    QTest::newRow("first qualifying link, whatever the keyword order")
        << u"https://zoom.example.org/j/1 puis https://teams.example.org/l/2"_s << u"https://zoom.example.org/j/1"_s;
    // An event page is not a meeting, so this row expects nothing.
    QTest::newRow("calendar event page is no meeting")
        << u"https://www.google.com/calendar/event?eid=ZXhhbXBsZQ"_s << QString();
    // A keyword outside any address qualifies nothing.
    QTest::newRow("keyword without an address") << u"Réunion teams demain, zoom sur le budget"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestLinks::meetingLink()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const std::optional<QUrl> found = findMeetingLink(text);
    // An empty expected value means no link. When one is found anyway, its text goes into the
    // failure message.
    if (expected.isEmpty()) {
        QVERIFY2(!found, qPrintable(found ? found->toString() : QString()));
    } else {
        QVERIFY(found);
        // The result is compared as a QUrl built from the expected text.
        QCOMPARE(*found, QUrl(expected));
    }
}

void TestLinks::calendarEventLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Meet invitation")
        << Invitation::meetPlain
        << u"https://www.google.com/calendar/event?action=VIEW&eid=ZXhhbXBsZUBleGFtcGxl&tok=MTcj&ctz=Europe%2FParis&hl=fr"_s;
    // The event page is chosen even though a meeting address comes before it.
    QTest::newRow("links appended by the editor")
        << u"Notes\nhttps://meet.google.com/abc-defg-hij\nhttps://www.google.com/calendar/event?eid=MmI0ZjQ"_s
        << u"https://www.google.com/calendar/event?eid=MmI0ZjQ"_s;
    // Letter case is ignored for the event page, and the address is returned as written.
    QTest::newRow("letter case ignored")
        << u"HTTPS://WWW.GOOGLE.COM/CALENDAR/EVENT?EID=X"_s << u"HTTPS://WWW.GOOGLE.COM/CALENDAR/EVENT?EID=X"_s;
    QTest::newRow("Meet address alone") << u"https://meet.google.com/abc-defg-hij"_s << QString();
    // A calendar home page without an event path does not qualify.
    QTest::newRow("calendar home page") << u"https://www.google.com/calendar/"_s << QString();
    QTest::newRow("Teams invitation") << Invitation::teamsPlain << QString();
}

void TestLinks::calendarEventLink()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const std::optional<QUrl> found = findCalendarEventLink(text);
    if (expected.isEmpty()) {
        QVERIFY2(!found, qPrintable(found ? found->toString() : QString()));
    } else {
        QVERIFY(found);
        QCOMPARE(*found, QUrl(expected));
    }
}

void TestLinks::browserOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << QUrl(u"https://meet.google.com/abc-defg-hij"_s) << true;
    QTest::newRow("http") << QUrl(u"http://intranet.example.org/visio"_s) << true;
    QTest::newRow("upper-case scheme") << QUrl(u"HTTPS://example.org/"_s) << true;
    QTest::newRow("file") << QUrl(u"file:///etc/passwd"_s) << false;
    // Other schemes with a host: only the scheme tells them from a web address.
    QTest::newRow("smb with a host") << QUrl(u"smb://host/x"_s) << false;
    QTest::newRow("file with a host") << QUrl(u"file://host/etc/passwd"_s) << false;
    QTest::newRow("javascript with a host") << QUrl(u"javascript://host/%0Aalert(1)"_s) << false;
    QTest::newRow("ftp with a host") << QUrl(u"ftp://example.org/a"_s) << false;
    QTest::newRow("custom scheme") << QUrl(u"msteams:/l/meetup-join/abc"_s) << false;
    QTest::newRow("javascript") << QUrl(u"javascript:alert(1)"_s) << false;
    QTest::newRow("no host") << QUrl(u"https:///path"_s) << false;
    QTest::newRow("empty") << QUrl() << false;
}

void TestLinks::browserOpensOnlyWebAddresses()
{
    QFETCH(QUrl, url);
    QFETCH(bool, opened);

    QList<QUrl> calls;
    // The recorder captures calls by reference. Resetting the opener to an empty function before
    // the list goes out of scope keeps later tests from writing into it.
    Browser::setOpener([&calls](const QUrl &u) { calls.append(u); });
    const bool result = Browser::open(url);
    Browser::setOpener({});

    QCOMPARE(result, opened);
    // A refused address never reaches the opener, and an accepted one reaches it exactly once,
    // unchanged.
    QCOMPARE(calls, opened ? QList<QUrl>{url} : QList<QUrl>{});
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
