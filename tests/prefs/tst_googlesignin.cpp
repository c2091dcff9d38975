// The Google sign-in run whole against a local fake authorisation server:
// the browser is a test opener that follows the authorisation page's
// redirect to the program's loopback listener, as a real browser would.
#include "ConsoleCapture.h"
#include "TestAwait.h"

#include "shell/GoogleAccountView.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/OAuthGoogleSignIn.h"
#include "platform/RedirectListener.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

QMap<QString, QString> formOf(const QByteArray &body)
{
    QMap<QString, QString> out;
    const QUrlQuery query(QString::fromLatin1(body));
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        out.insert(name, value);
    return out;
}

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The provider: authorisation page, token, user-info and revocation.
class FakeAuthServer : public QAbstractHttpServer
{
public:
    struct Seen {
        QString path;
        QByteArray method;
        QMap<QString, QString> fields; // query of a GET, form of a POST
        QByteArray authorization;
    };

    // What the provider hands out and how it behaves.
    // Delimiters and a percent sign, so that the code must be decoded exactly once.
    QString code = u"4/0Acode+with/odd=chars&100% é"_s;
    QString accessToken = u"ya29.first-access"_s;
    QString refreshedAccessToken = u"ya29.refreshed-access"_s;
    QString refreshToken = u"1//refresh-token"_s;
    QString email = u"ana@example.com"_s;
    qint64 expiresIn = 3600;
    QString forgedState;         // answers with this state instead of the one asked
    QString authorizeError;      // answers the authorisation with this error
    QByteArray tokenRefusal;     // a 400 answer of the token address
    bool refreshRevoked = false; // refreshes answer invalid_grant

    QList<Seen> seen;
    QString challenge; // of the last authorisation request

    quint16 start() { return m_port = listen(QHostAddress::LocalHost, 0); }
    QUrl at(const QString &path) const { return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path)); }
    OAuthEndpoints endpoints() const
    {
        return {at(u"/authorize"_s), at(u"/token"_s), at(u"/userinfo"_s), at(u"/revoke"_s)};
    }
    QList<Seen> requestsTo(const QString &path) const
    {
        QList<Seen> out;
        for (const Seen &s : seen) {
            if (s.path == path)
                out.append(s);
        }
        return out;
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        Seen s;
        s.path = request.url().path();
        s.method = request.method() == QHttpServerRequest::Method::Post ? "POST" : "GET";
        s.authorization = request.value("authorization");
        if (s.method == "POST") {
            s.fields = formOf(request.body());
        } else {
            for (const auto &[name, value] : request.query().queryItems(QUrl::FullyDecoded))
                s.fields.insert(name, value);
        }
        seen.append(s);
        QHttpServerResponder responder = makeResponder(request, socket);
        if (s.path == u"/authorize")
            authorize(s, responder);
        else if (s.path == u"/token")
            token(s, responder);
        else if (s.path == u"/userinfo")
            userInfo(s, responder);
        else if (s.path == u"/revoke")
            responder.write(QHttpServerResponder::StatusCode::Ok);
        else
            responder.write(QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        handleRequest(request, socket);
    }

private:
    quint16 m_port = 0;

    void authorize(const Seen &s, QHttpServerResponder &responder)
    {
        challenge = s.fields.value(u"code_challenge"_s);
        QUrl back(s.fields.value(u"redirect_uri"_s));
        const QString state = forgedState.isEmpty() ? s.fields.value(u"state"_s) : forgedState;
        const QByteArray first = authorizeError.isEmpty() ? "code=" + QUrl::toPercentEncoding(code)
                                                          : "error=" + QUrl::toPercentEncoding(authorizeError);
        back.setQuery(QString::fromLatin1(first + "&state=" + QUrl::toPercentEncoding(state)), QUrl::StrictMode);
        responder.write({{"Location", back.toEncoded()}}, QHttpServerResponder::StatusCode::Found);
    }

    void token(const Seen &s, QHttpServerResponder &responder)
    {
        const auto refuse = [&](const QByteArray &body) {
            responder.write(body, "application/json", QHttpServerResponder::StatusCode::BadRequest);
        };
        if (!tokenRefusal.isEmpty())
            return refuse(tokenRefusal);
        const QString grant = s.fields.value(u"grant_type"_s);
        if (grant == u"authorization_code") {
            // The proof key: the verifier must hash to the challenge of the request.
            const QByteArray hashed = QCryptographicHash::hash(s.fields.value(u"code_verifier"_s).toLatin1(),
                                                               QCryptographicHash::Sha256)
                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            if (s.fields.value(u"code"_s) != code || QString::fromLatin1(hashed) != challenge)
                return refuse(R"({"error":"invalid_grant","error_description":"Bad code or verifier"})");
            responder.write(json({{"access_token", accessToken},
                                  {"expires_in", expiresIn},
                                  {"refresh_token", refreshToken},
                                  {"token_type", "Bearer"},
                                  {"id_token", "header.payload.signature"}}),
                            "application/json");
            return;
        }
        if (grant == u"refresh_token") {
            if (refreshRevoked || s.fields.value(u"refresh_token"_s) != refreshToken)
                return refuse(R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
            accessToken = refreshedAccessToken;
            responder.write(json({{"access_token", accessToken}, {"expires_in", expiresIn}}), "application/json");
            return;
        }
        refuse(R"({"error":"unsupported_grant_type"})");
    }

    void userInfo(const Seen &s, QHttpServerResponder &responder)
    {
        if (s.authorization != "Bearer " + accessToken.toLatin1()) {
            responder.write(R"({"error":"invalid_token"})", "application/json",
                            QHttpServerResponder::StatusCode::Unauthorized);
            return;
        }
        QJsonObject answer{{"sub", "1234"}};
        if (!email.isEmpty())
            answer.insert(u"email"_s, email);
        responder.write(json(answer), "application/json");
    }
};

QStringList &warnings()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler previousHandler = nullptr;

// Keeps every log message for the search for secrets, and passes it on.
void recordMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    warnings().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

class TstGoogleSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void proofKey();
    void wholeSignIn();
    void refusedSignIns_data();
    void refusedSignIns();
    void strayRequestsDoNotEndTheWait_data();
    void strayRequestsDoNotEndTheWait();
    void floodOfIdleConnections();
    void oversizedRequestIsCutOff();
    void listenerLetsGoOfWhatItCannotUse_data();
    void listenerLetsGoOfWhatItCannotUse();
    void listenerMakesRoomForANewcomer();
    void withoutClientIdentifier();
    void browserThatNeverAnswers();
    void restoreAtStart();
    void restoreOfARevokedGrant();
    void signOutForgetsAndRevokes();
    void panelPrintsTheRefusal();
    void nothingSecretWritten();

private:
    std::unique_ptr<OAuthGoogleSignIn> makeSignIn(int answerTimeoutMs = 15000,
                                                  RedirectListener::Limits limits = RedirectListener::Limits{});
    TaskOutcome<GoogleAccount> signIn(OAuthGoogleSignIn &signIn);
    QCoro::Task<GoogleAccount> startSignIn(OAuthGoogleSignIn &signIn);
    // What a browser does with the authorisation page: asks the listener for
    // an icon, then follows the provider's redirect to it.
    void visit(const QUrl &authorizationPage);

    QTemporaryDir m_home;
    std::unique_ptr<FakeAuthServer> m_server;
    MemorySecretStore m_secrets;
    QNetworkAccessManager m_browser;
    QList<QUrl> m_opened;
    bool m_browserVisits = true;
};

void TstGoogleSignIn::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Every file the program could write lands in this folder, which the
    // last test searches for secrets.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(u"config"_s).toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath(u"data"_s).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", m_home.filePath(u"cache"_s).toLocal8Bit());
    Settings::instance().setFile(m_home.filePath(u"config/settings.ini"_s));
    SecretStore::setShared(&m_secrets);
    previousHandler = qInstallMessageHandler(recordMessages);
}

void TstGoogleSignIn::init()
{
    m_server = std::make_unique<FakeAuthServer>();
    QVERIFY(m_server->start() != 0);
    m_opened.clear();
    m_browserVisits = true;
    for (const QString &key : m_secrets.contents().keys())
        awaitTask(m_secrets.remove(key));
    Browser::setOpener([this](const QUrl &url) {
        m_opened.append(url);
        if (m_browserVisits)
            visit(url);
    });
}

void TstGoogleSignIn::visit(const QUrl &url)
{
    // Asks for an icon first, as browsers do, then follows the provider's
    // redirect to the loopback listener.
    const QUrl back(QUrlQuery(url).queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
    QNetworkReply *icon = m_browser.get(QNetworkRequest(back.resolved(QUrl(u"/favicon.ico"_s))));
    connect(icon, &QNetworkReply::finished, icon, &QObject::deleteLater);
    QNetworkReply *reply = m_browser.get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void TstGoogleSignIn::cleanup()
{
    Browser::setOpener({});
    Clock::setSource({});
    GoogleSignIn::setShared(nullptr);
    m_server.reset();
}

std::unique_ptr<OAuthGoogleSignIn> TstGoogleSignIn::makeSignIn(int answerTimeoutMs, RedirectListener::Limits limits)
{
    OAuthGoogleSignIn::Options options;
    options.answerTimeoutMs = answerTimeoutMs;
    options.listener = limits;
    auto signIn = std::make_unique<OAuthGoogleSignIn>(m_server->endpoints(), options);
    signIn->configure(u"client-123.apps.example"_s, u"GOCSPX-client-secret"_s);
    return signIn;
}

TaskOutcome<GoogleAccount> TstGoogleSignIn::signIn(OAuthGoogleSignIn &client)
{
    return awaitTask(startSignIn(client));
}

QCoro::Task<GoogleAccount> TstGoogleSignIn::startSignIn(OAuthGoogleSignIn &client)
{
    QStringList scopes{u"https://www.googleapis.com/auth/calendar"_s,
                       u"https://www.googleapis.com/auth/calendar.events"_s};
    return client.signIn(std::move(scopes));
}

void TstGoogleSignIn::proofKey()
{
    // RFC 7636, appendix B.
    QCOMPARE(OAuthGoogleSignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
             QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    const QByteArray a = OAuthGoogleSignIn::makeCodeVerifier();
    const QByteArray b = OAuthGoogleSignIn::makeCodeVerifier();
    QCOMPARE(a.size(), 64);
    QVERIFY(a != b);
    for (const char c : a)
        QVERIFY2(QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~").contains(c), &c);
    const QByteArray state = OAuthGoogleSignIn::makeState();
    QVERIFY(state.size() >= 43);
    QVERIFY(state != OAuthGoogleSignIn::makeState());
}

void TstGoogleSignIn::wholeSignIn()
{
    auto client = makeSignIn();
    QSignalSpy changed(client.get(), &GoogleSignIn::currentUserChanged);
    const auto outcome = signIn(*client);
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->email, std::optional<QString>(u"ana@example.com"_s));
    QCOMPARE(client->currentUser()->email, outcome.value->email);
    QCOMPARE(changed.size(), 1);

    // The page opened: the code flow with the proof key, openid and email first.
    QCOMPARE(m_opened.size(), 1);
    const QUrlQuery asked(m_opened.first());
    QCOMPARE(asked.queryItemValue(u"response_type"_s), u"code"_s);
    QCOMPARE(asked.queryItemValue(u"client_id"_s), u"client-123.apps.example"_s);
    QCOMPARE(asked.queryItemValue(u"scope"_s, QUrl::FullyDecoded),
             u"openid email https://www.googleapis.com/auth/calendar https://www.googleapis.com/auth/calendar.events"_s);
    QCOMPARE(asked.queryItemValue(u"code_challenge_method"_s), u"S256"_s);
    QVERIFY(!asked.hasQueryItem(u"client_secret"_s));
    const QUrl redirect(asked.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
    QCOMPARE(redirect.scheme(), u"http"_s);
    QCOMPARE(redirect.host(), u"127.0.0.1"_s);
    QVERIFY(redirect.port() > 0);

    // The code exchange carried the code as the provider gave it, the
    // verifier (checked against the challenge by the server) and the secret.
    const auto exchanges = m_server->requestsTo(u"/token"_s);
    QCOMPARE(exchanges.size(), 1);
    const auto &form = exchanges.first().fields;
    QCOMPARE(form.value(u"grant_type"_s), u"authorization_code"_s);
    QCOMPARE(form.value(u"code"_s), m_server->code);
    QCOMPARE(form.value(u"redirect_uri"_s), redirect.toString());
    QCOMPARE(form.value(u"client_id"_s), u"client-123.apps.example"_s);
    QCOMPARE(form.value(u"client_secret"_s), u"GOCSPX-client-secret"_s);
    QCOMPARE(m_server->requestsTo(u"/userinfo"_s).size(), 1);

    // The refresh token is kept in the secret store.
    QCOMPARE(m_secrets.contents().value(u"googleRefreshToken"_s), m_server->refreshToken);

    // A fresh token is handed out as it is; an expired one is refreshed first.
    auto token = awaitTask(client->freshAccessToken());
    QCOMPARE(*token.value, u"ya29.first-access"_s);
    // Handing the token out leaves it with the client, for the next request.
    token = awaitTask(client->freshAccessToken());
    QCOMPARE(*token.value, u"ya29.first-access"_s);
    QCOMPARE(m_server->requestsTo(u"/token"_s).size(), 1);
    const auto restored = awaitTask(client->restorePreviousSignIn());
    QVERIFY(restored.value && *restored.value);
    QVERIFY((*restored.value)->email.has_value());
    QVERIFY(!(*restored.value)->email->isEmpty());
    QVERIFY(client->currentUser() && client->currentUser()->email && !client->currentUser()->email->isEmpty());
    const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
    Clock::setSource([later] { return later; });
    token = awaitTask(client->freshAccessToken());
    QVERIFY2(!token.failed(), qPrintable(token.errorText()));
    QCOMPARE(*token.value, u"ya29.refreshed-access"_s);
    const auto refresh = m_server->requestsTo(u"/token"_s).constLast().fields;
    QCOMPARE(refresh.value(u"grant_type"_s), u"refresh_token"_s);
    QCOMPARE(refresh.value(u"refresh_token"_s), m_server->refreshToken);
}

void TstGoogleSignIn::refusedSignIns_data()
{
    QTest::addColumn<QString>("forgedState");
    QTest::addColumn<QString>("authorizeError");
    QTest::addColumn<QByteArray>("tokenRefusal");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("tokenRequests");
    QTest::addColumn<int>("answerTimeoutMs");

    // A redirect with another state is ignored: the sign-in waits on for the
    // right one, here until its time-out.
    QTest::newRow("state mismatch") << u"someone-elses-state"_s << QString() << QByteArray()
                                    << u"expiré"_s << 0 << 500;
    QTest::newRow("user declined") << QString() << u"access_denied"_s << QByteArray() << u"access_denied"_s << 0
                                   << 15000;
    QTest::newRow("code refused")
        << QString() << QString() << QByteArray(R"({"error":"invalid_grant","error_description":"Malformed auth code."})")
        << u"invalid_grant (Malformed auth code.)"_s << 1 << 15000;
    QTest::newRow("answer without json") << QString() << QString() << QByteArray("<html>nope</html>")
                                         << u"HTTP 400"_s << 1 << 15000;
}

void TstGoogleSignIn::refusedSignIns()
{
    QFETCH(QString, forgedState);
    QFETCH(QString, authorizeError);
    QFETCH(QByteArray, tokenRefusal);
    QFETCH(QString, reason);
    QFETCH(int, tokenRequests);
    QFETCH(int, answerTimeoutMs);
    m_server->forgedState = forgedState;
    m_server->authorizeError = authorizeError;
    m_server->tokenRefusal = tokenRefusal;

    auto client = makeSignIn(answerTimeoutMs);
    const auto outcome = signIn(*client);
    QVERIFY(outcome.failed());
    QVERIFY2(outcome.errorText().contains(reason), qPrintable(outcome.errorText()));
    QCOMPARE(m_server->requestsTo(u"/token"_s).size(), tokenRequests);
    QVERIFY(!client->currentUser());
    QVERIFY(m_secrets.contents().isEmpty());
    QVERIFY(awaitTask(client->freshAccessToken()).failed());
}

namespace {

// One request sent as it is to the listener; the whole answer, once the
// listener has closed the connection.
QByteArray exchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    socket.write(request);
    QByteArray answer;
    const bool closed = QTest::qWaitFor([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 5000);
    return closed ? answer + socket.readAll() : QByteArray();
}

QUrl redirectOf(const QUrl &authorizationPage)
{
    return QUrl(QUrlQuery(authorizationPage).queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
}

qsizetype stillConnected(const std::vector<std::unique_ptr<QTcpSocket>> &sockets)
{
    return std::count_if(sockets.begin(), sockets.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    });
}

} // namespace

void TstGoogleSignIn::strayRequestsDoNotEndTheWait_data()
{
    // "@state" stands for the state of the sign-in under way.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("page");

    const QString wrongState = u"ne correspond pas à la demande de connexion"_s;
    const QString notHere = u"ne sert qu'à recevoir la réponse de Google"_s;
    QTest::newRow("a code with another state")
        << QByteArray("GET /?code=stolen&state=forged HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("400")
        << wrongState;
    QTest::newRow("a code without state")
        << QByteArray("GET /?code=stolen HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << QByteArray("400") << wrongState;
    QTest::newRow("an error with another state")
        << QByteArray("GET /?error=access_denied&state=forged HTTP/1.1\r\n\r\n") << QByteArray("400") << wrongState;
    QTest::newRow("the right state on another path")
        << QByteArray("GET /elsewhere?code=stolen&state=@state HTTP/1.1\r\n\r\n") << QByteArray("404") << notHere;
    QTest::newRow("the right state in a POST")
        << QByteArray("POST /?code=stolen&state=@state HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << QByteArray("405")
        << notHere;
    QTest::newRow("not HTTP") << QByteArray("hello\n\n") << QByteArray("400") << notHere;
}

// Another local user's request reaches the listener before the browser's:
// it is answered with an error page and forgotten, and the sign-in goes on
// with the genuine redirect.
void TstGoogleSignIn::strayRequestsDoNotEndTheWait()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QString, page);
    m_browserVisits = false;
    auto client = makeSignIn();
    auto pending = startSignIn(*client);
    QCOMPARE(m_opened.size(), 1);
    const QByteArray state = QUrlQuery(m_opened.first()).queryItemValue(u"state"_s, QUrl::FullyDecoded).toLatin1();
    request.replace("@state", state);

    const QByteArray answer = exchange(quint16(redirectOf(m_opened.first()).port()), request);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.constData());
    QVERIFY2(QString::fromUtf8(answer).contains(page), answer.constData());
    QVERIFY(!client->currentUser());

    visit(m_opened.first());
    const auto outcome = awaitTask(std::move(pending));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->email, std::optional<QString>(u"ana@example.com"_s));
    const auto exchanges = m_server->requestsTo(u"/token"_s);
    QCOMPARE(exchanges.size(), 1);
    QCOMPARE(exchanges.first().fields.value(u"code"_s), m_server->code);
}

// A local user opens many connections and says nothing: the listener keeps
// a few, and the browser still gets in.
void TstGoogleSignIn::floodOfIdleConnections()
{
    m_browserVisits = false;
    RedirectListener::Limits limits;
    limits.requestTimeoutMs = 30000; // out of reach: the listener must keep few by itself
    auto client = makeSignIn(15000, limits);
    auto pending = startSignIn(*client);
    QCOMPARE(m_opened.size(), 1);
    const quint16 port = quint16(redirectOf(m_opened.first()).port());

    // Fewer than the system's queue of connections not yet taken (50): each
    // one that looks connected here is really there for the listener to take.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 40; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QVERIFY(QTest::qWaitFor([&] {
        return std::none_of(flood.begin(), flood.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectingState
                   || socket->state() == QAbstractSocket::HostLookupState;
        });
    }, 10000));
    // No more than its few remain once the listener has taken them all.
    QVERIFY2(QTest::qWaitFor([&] { return stillConnected(flood) <= limits.maxConnections; }, 5000),
             qPrintable(u"%1 idle connections still open"_s.arg(stillConnected(flood))));

    visit(m_opened.first());
    const auto outcome = awaitTask(std::move(pending));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->email, std::optional<QString>(u"ana@example.com"_s));
    // The last idle ones go with the listener.
    QVERIFY(QTest::qWaitFor([&] { return stillConnected(flood) == 0; }, 5000));
}

// A request larger than any redirect is cut off; the sign-in goes on.
void TstGoogleSignIn::oversizedRequestIsCutOff()
{
    m_browserVisits = false;
    RedirectListener::Limits limits;
    limits.requestTimeoutMs = 60000; // not what ends it
    auto client = makeSignIn(15000, limits);
    auto pending = startSignIn(*client);
    QCOMPARE(m_opened.size(), 1);
    QTcpSocket hog;
    hog.connectToHost(QHostAddress::LocalHost, quint16(redirectOf(m_opened.first()).port()));
    QVERIFY(hog.waitForConnected(2000));
    hog.write("GET /?state=" + QByteArray(8 << 20, 'a'));
    // It never ends its request: only the listener can have closed it.
    QVERIFY(QTest::qWaitFor([&] { return hog.state() == QAbstractSocket::UnconnectedState; }, 5000));

    visit(m_opened.first());
    const auto outcome = awaitTask(std::move(pending));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
}

void TstGoogleSignIn::listenerLetsGoOfWhatItCannotUse_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("trickles");     // then one more byte every 20 ms, without end
    QTest::addColumn<bool>("clientLeaves"); // once the listener holds what it sent
    QTest::addColumn<int>("requestTimeoutMs");

    // Each row ends one way only: the time-out is out of reach where it
    // must not be what closes the connection.
    QTest::newRow("larger than any request") << QByteArray("GET /?code=") + QByteArray(4 << 20, 'x') << false << false
                                             << 60000;
    QTest::newRow("part of a request, then gone") << QByteArray("GET /?code=abc&sta") << false << true << 60000;
    QTest::newRow("nothing at all") << QByteArray() << false << false << 400;
    QTest::newRow("a request that never ends, byte by byte") << QByteArray("GET /?code=") << true << false << 400;
}

// Whatever a connection sent is let go of as soon as it is of no use: cut off
// beyond the size of a request, at its time-out (counted from the connection,
// however busy it keeps), or when the client leaves.
void TstGoogleSignIn::listenerLetsGoOfWhatItCannotUse()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, trickles);
    QFETCH(bool, clientLeaves);
    QFETCH(int, requestTimeoutMs);
    RedirectListener::Limits limits;
    limits.requestTimeoutMs = requestTimeoutMs;
    RedirectListener listener(limits);
    QVERIFY(listener.listen());
    listener.setExpectedState("xyz");
    QSignalSpy answered(&listener, &RedirectListener::answered);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(QUrl(listener.redirectUri()).port()));
    QVERIFY(client.waitForConnected(2000));
    QVERIFY(QTest::qWaitFor([&] { return listener.connectionCount() == 1; }, 2000));
    client.write(sent);
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, &client, [&client] { client.write("x"); });
    if (trickles)
        trickle.start(20);
    if (clientLeaves) {
        QVERIFY(QTest::qWaitFor([&] { return listener.bufferedBytes() == sent.size(); }, 2000));
        client.disconnectFromHost();
    }
    QVERIFY(QTest::qWaitFor([&] { return listener.connectionCount() == 0; }, 5000));
    QCOMPARE(listener.bufferedBytes(), qint64(0));
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 2000));
    QCOMPARE(answered.count(), 0);
}

// Connections beyond the few the listener keeps push out the oldest silent
// ones, so that a browser arriving last is still heard.
void TstGoogleSignIn::listenerMakesRoomForANewcomer()
{
    RedirectListener::Limits limits;
    limits.maxConnections = 4;
    RedirectListener listener(limits);
    QVERIFY(listener.listen());
    listener.setExpectedState("xyz");
    const quint16 port = quint16(QUrl(listener.redirectUri()).port());
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(idle.back()->waitForConnected(2000));
        // One at a time, so that the order of arrival is known.
        QVERIFY(QTest::qWaitFor([&] { return listener.connectionCount() == qMin(i + 1, 4); }, 2000));
    }
    QVERIFY(QTest::qWaitFor([&] { return stillConnected(idle) == 4; }, 2000));
    QCOMPARE(idle[0]->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(idle[1]->state(), QAbstractSocket::UnconnectedState);

    QSignalSpy answered(&listener, &RedirectListener::answered);
    const QByteArray answer = exchange(port, "GET /?code=c0de&state=xyz HTTP/1.1\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toMap().value(u"code"_s).toString(), u"c0de"_s);
    QVERIFY(listener.connectionCount() <= 4);
}

void TstGoogleSignIn::withoutClientIdentifier()
{
    OAuthGoogleSignIn client(m_server->endpoints());
    QVERIFY(!client.isConfigured());
    const auto outcome = signIn(client);
    QVERIFY(outcome.failed());
    QVERIFY2(outcome.errorText().contains(u"identifiant client"_s), qPrintable(outcome.errorText()));
    QVERIFY(m_opened.isEmpty());
    // A restore needs the identifier too; it stays silent.
    const auto restored = awaitTask(client.restorePreviousSignIn());
    QVERIFY(!restored.failed());
    QVERIFY(!*restored.value);
}

void TstGoogleSignIn::browserThatNeverAnswers()
{
    m_browserVisits = false;
    auto client = makeSignIn(100);
    const auto outcome = signIn(*client);
    QVERIFY(outcome.failed());
    QVERIFY2(outcome.errorText().contains(u"expiré"_s), qPrintable(outcome.errorText()));
    QVERIFY(m_server->seen.isEmpty());
}

void TstGoogleSignIn::restoreAtStart()
{
    // Nothing stored: nothing asked.
    {
        auto client = makeSignIn();
        const auto none = awaitTask(client->restorePreviousSignIn());
        QVERIFY(!none.failed());
        QVERIFY(!*none.value);
        QVERIFY(m_server->seen.isEmpty());
    }
    awaitTask(m_secrets.write(u"googleRefreshToken"_s, m_server->refreshToken));
    auto client = makeSignIn();
    // Two views asking at once share one refresh.
    auto first = client->restorePreviousSignIn();
    const auto second = awaitTask(client->restorePreviousSignIn());
    const auto restored = awaitTask(std::move(first));
    QCOMPARE((*restored.value)->email, std::optional<QString>(u"ana@example.com"_s));
    QCOMPARE((*second.value)->email, std::optional<QString>(u"ana@example.com"_s));
    QCOMPARE(m_server->requestsTo(u"/token"_s).size(), 1);
    QCOMPARE(m_server->requestsTo(u"/token"_s).first().fields.value(u"grant_type"_s), u"refresh_token"_s);
    QVERIFY(m_opened.isEmpty()); // no browser for a restore
    QCOMPARE(*awaitTask(client->freshAccessToken()).value, u"ya29.refreshed-access"_s);
    // Once signed in, a restore answers at once.
    QCOMPARE((*awaitTask(client->restorePreviousSignIn()).value)->email, std::optional<QString>(u"ana@example.com"_s));
    QCOMPARE(m_server->requestsTo(u"/token"_s).size(), 1);
}

void TstGoogleSignIn::restoreOfARevokedGrant()
{
    awaitTask(m_secrets.write(u"googleRefreshToken"_s, m_server->refreshToken));
    m_server->refreshRevoked = true;
    auto client = makeSignIn();
    const auto restored = awaitTask(client->restorePreviousSignIn());
    QVERIFY(!restored.failed());
    QVERIFY(!*restored.value);
    // A token the provider refuses is of no more use.
    QVERIFY(QTest::qWaitFor([&] { return m_secrets.contents().isEmpty(); }));

    // A provider out of reach keeps the token for the next start.
    awaitTask(m_secrets.write(u"googleRefreshToken"_s, m_server->refreshToken));
    OAuthEndpoints unreachable = m_server->endpoints();
    m_server.reset(); // nothing listens any more
    OAuthGoogleSignIn offline(unreachable);
    offline.configure(u"client-123.apps.example"_s, QString());
    QVERIFY(!*awaitTask(offline.restorePreviousSignIn()).value);
    QCOMPARE(m_secrets.contents().size(), 1);
    m_server = std::make_unique<FakeAuthServer>();
}

void TstGoogleSignIn::signOutForgetsAndRevokes()
{
    auto client = makeSignIn();
    QVERIFY(!signIn(*client).failed());
    QSignalSpy changed(client.get(), &GoogleSignIn::currentUserChanged);
    client->signOut();
    QVERIFY(!client->currentUser());
    QCOMPARE(changed.size(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !m_server->requestsTo(u"/revoke"_s).isEmpty(); }));
    QCOMPARE(m_server->requestsTo(u"/revoke"_s).first().fields.value(u"token"_s), m_server->refreshToken);
    QVERIFY(QTest::qWaitFor([&] { return m_secrets.contents().isEmpty(); }));
    QVERIFY(awaitTask(client->freshAccessToken()).failed());

    // The next start finds nothing to restore.
    auto next = makeSignIn();
    QVERIFY(!*awaitTask(next->restorePreviousSignIn()).value);
}

void TstGoogleSignIn::panelPrintsTheRefusal()
{
    m_server->tokenRefusal = R"({"error":"invalid_client","error_description":"The OAuth client was not found."})";
    auto client = makeSignIn();
    GoogleSignIn::setShared(client.get());
    GoogleAccountView view;
    view.show();
    QSignalSpy finished(&view, &GoogleAccountView::attemptFinished);
    QVERIFY(finished.wait()); // the restore on showing: nothing stored
    ConsoleCapture console;
    view.button()->click();
    QVERIFY(finished.wait());
    QCOMPARE(console.lines(),
             QStringList{u"Erreur de connexion : invalid_client (The OAuth client was not found.)"_s});
    QCOMPARE(view.button()->text(), u"Connexion Google Calendar"_s);

    // Then the provider accepts: the panel shows the account.
    m_server->tokenRefusal.clear();
    console.clear();
    view.button()->click();
    QVERIFY(finished.wait());
    QCOMPARE(console.lines(), QStringList{u"Utilisateur connecté : ana@example.com"_s});
    QCOMPARE(view.button()->text(), u"Déconnexion Google Calendar\nana@example.com"_s);
}

void TstGoogleSignIn::nothingSecretWritten()
{
    ConsoleCapture console;
    warnings().clear();
    auto client = makeSignIn();
    QVERIFY(!signIn(*client).failed());
    const QDateTime later = QDateTime::currentDateTime().addSecs(7200);
    Clock::setSource([later] { return later; });
    QVERIFY(!awaitTask(client->freshAccessToken()).failed());
    client->signOut();
    QVERIFY(QTest::qWaitFor([&] { return !m_server->requestsTo(u"/revoke"_s).isEmpty(); }));
    Settings::instance().sync();

    const QStringList secrets{m_server->refreshToken, u"ya29.first-access"_s, u"ya29.refreshed-access"_s,
                              u"GOCSPX-client-secret"_s, m_server->code};
    QStringList lines = console.lines();
    lines += warnings();
    for (const QString &secret : secrets) {
        for (const QString &line : lines)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    int files = 0;
    QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        ++files;
        for (const QString &secret : secrets)
            QVERIFY2(!content.contains(secret.toUtf8()), qPrintable(file.fileName()));
    }
    qInfo("%d file(s) searched", files);
}

QTEST_MAIN(TstGoogleSignIn)
#include "tst_googlesignin.moc"
