// The Google Calendar event request against a local fake of the API: the
// address, the headers, the body's members and time texts, and what each kind
// of answer gives (Meet links, an event without a Meet link, a refusal).
#include "ConsoleCapture.h"
#include "RawHttpServer.h"
#include "TestAwait.h"

#include "editor/GoogleMeetRequest.h"
#include "editor/sectionVisiosView.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The metatype declarations let these enums be used as QTest data columns and compared with
// QCOMPARE.
Q_DECLARE_METATYPE(MeetEventAnswer::Outcome)
Q_DECLARE_METATYPE(EntityType)

namespace {

// This token is distinct from any other text in the tests, so finding it in a console line can
// only mean it was printed.
const QString token = u"ya29.secret-token"_s;

// Builds a minimal item with only the fields the request reads; the fixed description is checked
// later to stay out of the request body.
Sprint item(const QString &title, const QString &day, const std::optional<QString> &from, const QString &endDay,
            const std::optional<QString> &to)
{
    Sprint s;
    s.id = u"x"_s;
    s.title = title;
    s.start_date = day;
    s.start_hour = from;
    s.end_date = endDay;
    s.end_hour = to;
    s.description = u"Ne part pas"_s;
    return s;
}

// Built from one-line pieces: the meta-object compiler reads this file too.
const QByteArray meetAnswer = "{\"id\": \"evt1\", \"htmlLink\": \"https://www.google.com/calendar/event?eid=abc\","
                              " \"conferenceData\": {\"entryPoints\": ["
                              "{\"entryPointType\": \"video\", \"uri\": \"https://meet.google.com/abc-defg-hij\"},"
                              " {\"entryPointType\": \"phone\", \"uri\": \"tel:+33-1-23-45-67-89\"}]}}";

} // namespace

// Sends real HTTP requests to a RawHttpServer on loopback, or calls the static helpers directly,
// and checks both what goes out and how each answer is classified.
class TstGoogleMeet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void requestOnTheWire();
    void timeTexts_data();
    void timeTexts();
    void summaryPrefix_data();
    void summaryPrefix();
    void answers_data();
    void answers();
    void unreachable();
    void transportFailureBounded();
    void addressRules_data();
    void addressRules();
    void linksAppendedToTheDescription_data();
    void linksAppendedToTheDescription();

private:
    // The temporary directory holds this run's settings file, so the tests never read or write a
    // user's settings.
    QTemporaryDir m_dir;
};

void TstGoogleMeet::initTestCase()
{
    // The settings file has to be set before any test builds a request that reads settings.
    Settings::instance().setFile(m_dir.filePath(u"settings.ini"_s));
}

void TstGoogleMeet::requestOnTheWire()
{
    RawHttpServer fake;
    QVERIFY(fake.listen());
    fake.setReply(200, meetAnswer);
    ConsoleCapture console;
    // A loopback http base is one of the addresses the request accepts, as addressRules shows.
    const GoogleMeetRequest request(fake.baseUrl());
    const Sprint s = item(u"Point client"_s, u"2024-03-12"_s, u"09:30"_s, u"2024-03-12"_s, u"10:15"_s);
    // awaitTask spins until the task ends; its value is empty if the task gave no answer.
    const auto outcome = awaitTask(request.send(s, EntityType::tessaro, token));
    QVERIFY(outcome.value);
    QCOMPARE(fake.captured().size(), 1);
    // A copy: the next request grows the capture list under any reference.
    const RawHttpServer::Captured c = fake.captured().first();
    // The conferenceDataVersion=1 query on the events path is part of the request line checked
    // here.
    QCOMPARE(c.requestLine, QByteArray("POST /calendar/v3/calendars/primary/events?conferenceDataVersion=1 HTTP/1.1"));
    QCOMPARE(c.header("Authorization"), QByteArray("Bearer ") + token.toUtf8());
    QCOMPARE(c.header("Content-Type"), QByteArray("application/json"));

    const QJsonObject body = QJsonDocument::fromJson(c.body).object();
    // QJsonObject::keys() returns keys in sorted order, so this checks the exact set of members,
    // with no extra or missing ones.
    QCOMPARE(body.keys(), (QStringList{u"attendees"_s, u"conferenceData"_s, u"end"_s, u"start"_s, u"summary"_s}));
    // The summary is the capitalised entity name, " - ", then the title.
    QCOMPARE(body.value("summary").toString(), u"Tessaro - Point client"_s);
    QCOMPARE(body.value("attendees").toArray(), QJsonArray());
    // Paris is one hour ahead of UTC in March before the change.
    QCOMPARE(body.value("start").toObject(), QJsonObject({{"dateTime", "2024-03-12T08:30:00Z"}}));
    QCOMPARE(body.value("end").toObject(), QJsonObject({{"dateTime", "2024-03-12T09:15:00Z"}}));
    const QJsonObject create = body.value("conferenceData").toObject().value("createRequest").toObject();
    // The create request carries only the solution key and a request id.
    QCOMPARE(create.keys(), (QStringList{u"conferenceSolutionKey"_s, u"requestId"_s}));
    QCOMPARE(create.value("conferenceSolutionKey").toObject(), QJsonObject({{"type", "hangoutsMeet"}}));
    const QString requestId = create.value("requestId").toString();
    // The id has the uppercase 8-4-4-4-12 hexadecimal UUID layout.
    QVERIFY(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)
                .match(requestId)
                .hasMatch());

    // Each request draws its own id.
    QVERIFY(awaitTask(request.send(s, EntityType::tessaro, token)).value);
    // The second request is the second capture, and its id must differ from the first.
    const QJsonObject second = QJsonDocument::fromJson(fake.captured().at(1).body).object();
    QVERIFY(second.value("conferenceData").toObject().value("createRequest").toObject().value("requestId").toString()
            != requestId);
    // Nothing of the item but its title and times goes out; the token is never printed.
    QVERIFY(!c.body.contains("Ne part pas"));
    for (const QString &line : console.lines())
        QVERIFY2(!line.contains(token), qPrintable(line));
}

// Local hours are converted to UTC "Z" times, and the offset depends on the date.
void TstGoogleMeet::timeTexts_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<std::optional<QString>>("from");
    QTest::addColumn<QString>("endDay");
    QTest::addColumn<std::optional<QString>>("to");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    using O = std::optional<QString>;
    QTest::newRow("winter") << u"2024-01-15"_s << O(u"14:00"_s) << u"2024-01-15"_s << O(u"15:30"_s)
                            << u"2024-01-15T13:00:00Z"_s << u"2024-01-15T14:30:00Z"_s;
    QTest::newRow("summer") << u"2024-07-01"_s << O(u"09:00"_s) << u"2024-07-01"_s << O(u"10:00"_s)
                            << u"2024-07-01T07:00:00Z"_s << u"2024-07-01T08:00:00Z"_s;
    // With no hours, each day becomes its local midnight: 2024-01-15 00:00 at UTC+1 is
    // 2024-01-14T23:00Z.
    QTest::newRow("no hours: local midnights") << u"2024-01-15"_s << O() << u"2024-01-16"_s << O(QString())
                                               << u"2024-01-14T23:00:00Z"_s << u"2024-01-15T23:00:00Z"_s;
    // An empty end hour gives the end day's midnight, 2024-01-14T23:00Z, which comes before the
    // 09:00Z start.
    QTest::newRow("start hour, empty end hour") << u"2024-01-15"_s << O(u"10:00"_s) << u"2024-01-15"_s << O(QString())
                                                << u"2024-01-15T09:00:00Z"_s << u"2024-01-14T23:00:00Z"_s;
    // 23:00 on the 30th is at UTC+1, giving 22:00Z; 04:00 on the 31st is after the change, at
    // UTC+2, giving 02:00Z.
    QTest::newRow("over the spring change") << u"2024-03-30"_s << O(u"23:00"_s) << u"2024-03-31"_s << O(u"04:00"_s)
                                            << u"2024-03-30T22:00:00Z"_s << u"2024-03-31T02:00:00Z"_s;
}

void TstGoogleMeet::timeTexts()
{
    QFETCH(QString, day);
    QFETCH(std::optional<QString>, from);
    QFETCH(QString, endDay);
    QFETCH(std::optional<QString>, to);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const QJsonObject body = GoogleMeetRequest::body(item(u"T"_s, day, from, endDay, to), EntityType::tessaro, QUuid());
    QCOMPARE(body.value("start").toObject().value("dateTime").toString(), start);
    QCOMPARE(body.value("end").toObject().value("dateTime").toString(), end);
    // The times already carry Z, so the body has no timeZone member.
    QVERIFY(!body.value("start").toObject().contains("timeZone"));
}

void TstGoogleMeet::summaryPrefix_data()
{
    QTest::addColumn<EntityType>("entity");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("summary");
    QTest::newRow("interne") << EntityType::interne << u"Réunion"_s << u"Interne - Réunion"_s;
    QTest::newRow("tessaro") << EntityType::tessaro << u"Réunion"_s << u"Tessaro - Réunion"_s;
    // An empty title still gets the prefix and the separator.
    QTest::newRow("selvane, empty title") << EntityType::selvane << QString() << u"Selvane - "_s;
}

void TstGoogleMeet::summaryPrefix()
{
    QFETCH(EntityType, entity);
    QFETCH(QString, title);
    QFETCH(QString, summary);
    QCOMPARE(GoogleMeetRequest::summary(entity, title), summary);
}

// Each row pairs an HTTP answer with its expected outcome, the links it keeps and the console line
// it prints, with an empty line meaning nothing is printed.
void TstGoogleMeet::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<MeetEventAnswer::Outcome>("outcome");
    QTest::addColumn<QString>("meet");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("line");

    using O = MeetEventAnswer::Outcome;
    const QString none = u"Aucun lien Meet trouvé."_s;
    QTest::newRow("meet") << 200 << meetAnswer << O::meet << u"https://meet.google.com/abc-defg-hij"_s
                          << u"https://www.google.com/calendar/event?eid=abc"_s << QString();
    QTest::newRow("no entry points: the event only")
        << 200 << QByteArray(R"({"htmlLink": "https://www.google.com/calendar/event?eid=abc", "conferenceData": {}})")
        << O::eventOnly << QString() << u"https://www.google.com/calendar/event?eid=abc"_s << none;
    QTest::newRow("empty entry points")
        << 200
        << QByteArray(R"({"htmlLink": "https://www.google.com/calendar/event?eid=abc", "conferenceData": {"entryPoints": []}})")
        << O::eventOnly << QString() << u"https://www.google.com/calendar/event?eid=abc"_s << none;
    // A uri that is not a string does not count as a Meet link.
    QTest::newRow("uri not text")
        << 200
        << QByteArray(R"({"htmlLink": "https://x", "conferenceData": {"entryPoints": [{"uri": 5}]}})")
        << O::eventOnly << QString() << u"https://x"_s << none;
    // Without htmlLink the outcome is noLinks, even though a Meet uri is present.
    QTest::newRow("no event link")
        << 200 << QByteArray(R"({"conferenceData": {"entryPoints": [{"uri": "https://meet.google.com/a"}]}})")
        << O::noLinks << QString() << QString() << none;
    // A non-2xx status is decided before the body is read, so even a body with links gives
    // httpError.
    QTest::newRow("401 with a body that looks like success")
        << 401 << meetAnswer << O::httpError << QString() << QString() << u"Erreur requête : statut HTTP 401"_s;
    QTest::newRow("403") << 403 << QByteArray(R"({"error": {"code": 403}})") << O::httpError << QString() << QString()
                         << u"Erreur requête : statut HTTP 403"_s;
    // Only the start of the parse error line is compared, since the parser's message follows it.
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << O::notJson << QString() << QString()
                              << u"Erreur de parsing JSON : "_s;
    // An empty body is noData, and nothing is printed.
    QTest::newRow("empty") << 200 << QByteArray() << O::noData << QString() << QString() << QString();
}

void TstGoogleMeet::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(MeetEventAnswer::Outcome, outcome);
    QFETCH(QString, meet);
    QFETCH(QString, event);
    QFETCH(QString, line);

    RawHttpServer fake;
    QVERIFY(fake.listen());
    fake.setReply(status, body);
    ConsoleCapture console;
    const GoogleMeetRequest request(fake.baseUrl());
    const auto got = awaitTask(
        request.send(item(u"T"_s, u"2024-03-12"_s, u"09:00"_s, u"2024-03-12"_s, u"10:00"_s), EntityType::tessaro, token));
    QVERIFY(got.value);
    QCOMPARE(got.value->outcome, outcome);
    QCOMPARE(got.value->meetLink, meet);
    QCOMPARE(got.value->eventLink, event);
    // The status is recorded only for an HTTP error.
    if (outcome == MeetEventAnswer::Outcome::httpError)
        QCOMPARE(got.value->status, status);
    if (line.isEmpty()) {
        QVERIFY(console.lines().isEmpty());
    } else {
        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(console.lines().first().startsWith(line), qPrintable(console.lines().first()));
    }
}

void TstGoogleMeet::unreachable()
{
    // Binding and then closing gives a local port with no listener, so the connection is refused.
    QTcpServer probe; // once closed, nobody listens on its port
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    QUrl address(u"http://127.0.0.1"_s);
    address.setPort(probe.serverPort());
    probe.close();
    ConsoleCapture console;
    const auto got = awaitTask(GoogleMeetRequest(address).send(item(u"T"_s, u"2024-03-12"_s, u"09:00"_s,
                                                                    u"2024-03-12"_s, u"10:00"_s),
                                                               EntityType::tessaro, token));
    QVERIFY(got.value);
    QCOMPARE(got.value->outcome, MeetEventAnswer::Outcome::transportError);
    QCOMPARE(console.lines().size(), 1);
    QVERIFY(console.lines().first().startsWith(u"Erreur requête : "_s));
}

// The failure's text, of any length, reaches the editor's message line
// ("Google Calendar injoignable : …") and the console as its start only.
void TstGoogleMeet::transportFailureBounded()
{
    HttpResponse failed;
    // The error text is about 2.1 million characters, far beyond the 10,000 allowed.
    failed.errorString = u"Connexion perdue"_s + u" équipe"_s.repeated(300000);
    ConsoleCapture console;
    const MeetEventAnswer answer = GoogleMeetRequest::readAnswer(failed);
    QCOMPARE(answer.outcome, MeetEventAnswer::Outcome::transportError);
    // readAnswer cuts the text, keeps its start and ends it with "…".
    QVERIFY2(answer.error.size() <= 10000, qPrintable(QString::number(answer.error.size())));
    QVERIFY(answer.error.startsWith(u"Connexion perdue équipe équipe"_s));
    QVERIFY(answer.error.endsWith(u"…"_s));
    QCOMPARE(console.lines().size(), 1);
    // The single console line is also at most 10,000 characters.
    QVERIFY(console.lines().first().size() <= 10000);
}

// A base is accepted over https, or over http on loopback; any other http host, any other scheme
// and an empty base give no address.
void TstGoogleMeet::addressRules_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Google") << u"https://www.googleapis.com"_s
                            << u"https://www.googleapis.com/calendar/v3/calendars/primary/events?conferenceDataVersion=1"_s;
    // A trailing slash on the base does not double the slash before "calendar".
    QTest::newRow("trailing slash") << u"https://api.example.org/"_s
                                    << u"https://api.example.org/calendar/v3/calendars/primary/events?conferenceDataVersion=1"_s;
    QTest::newRow("loopback over http") << u"http://127.0.0.1:8080"_s
                                        << u"http://127.0.0.1:8080/calendar/v3/calendars/primary/events?conferenceDataVersion=1"_s;
    QTest::newRow("http off this machine: the token would travel in clear") << u"http://api.example.org"_s << QString();
    QTest::newRow("other scheme") << u"file:///tmp"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TstGoogleMeet::addressRules()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    // eventsUrl is empty for a refused base, which the comparison shows as an empty string.
    const std::optional<QUrl> url = GoogleMeetRequest(QUrl(base)).eventsUrl();
    QCOMPARE(url ? url->toString() : QString(), expected);
    // The default base is Google's API host over https.
    QCOMPARE(GoogleMeetRequest::googleApiBase(), QUrl(u"https://www.googleapis.com"_s));
}

// Links go after the description, one per line; an absent or empty description gives the links
// alone.
void TstGoogleMeet::linksAppendedToTheDescription_data()
{
    QTest::addColumn<std::optional<QString>>("description");
    QTest::addColumn<QString>("expected");
    using O = std::optional<QString>;
    QTest::newRow("absent") << O() << u"M\nE"_s;
    QTest::newRow("empty") << O(QString()) << u"M\nE"_s;
    QTest::newRow("text") << O(u"Ordre du jour"_s) << u"Ordre du jour\nM\nE"_s;
    // A description that already ends with a line feed still gets one added, which leaves a blank
    // line before the links.
    QTest::newRow("ends with a line feed") << O(u"Ordre\n"_s) << u"Ordre\n\nM\nE"_s;
}

void TstGoogleMeet::linksAppendedToTheDescription()
{
    QFETCH(std::optional<QString>, description);
    QFETCH(QString, expected);
    QCOMPARE(sectionVisiosView::appendedLinks(description, {u"M"_s, u"E"_s}), expected);
}

QTEST_MAIN(TstGoogleMeet)
#include "tst_googlemeet.moc"
