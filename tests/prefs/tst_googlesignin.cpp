// The Google sign-in run whole against a local fake authorisation server:
// the browser is a test opener that follows the authorisation page's
// redirect to the program's loopback listener, as a real browser would.
#include "ConsoleCapture.h"
#include "TestAwait.h"

#include "shell/GoogleAccountView.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/OAuthGoogleSignIn.h"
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
    void withoutClientIdentifier();
    void browserThatNeverAnswers();
    void restoreAtStart();
    void restoreOfARevokedGrant();
    void signOutForgetsAndRevokes();
    void panelPrintsTheRefusal();
    void nothingSecretWritten();

private:
    std::unique_ptr<OAuthGoogleSignIn> makeSignIn(int answerTimeoutMs = 15000);
    TaskOutcome<GoogleAccount> signIn(OAuthGoogleSignIn &signIn);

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
        if (!m_browserVisits)
            return;
        // Asks for an icon first, as browsers do, then follows the
        // provider's redirect to the loopback listener.
        const QUrl back(QUrlQuery(url).queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded));
        QNetworkReply *icon = m_browser.get(QNetworkRequest(back.resolved(QUrl(u"/favicon.ico"_s))));
        connect(icon, &QNetworkReply::finished, icon, &QObject::deleteLater);
        QNetworkReply *reply = m_browser.get(QNetworkRequest(url));
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    });
}

void TstGoogleSignIn::cleanup()
{
    Browser::setOpener({});
    Clock::setSource({});
    GoogleSignIn::setShared(nullptr);
    m_server.reset();
}

std::unique_ptr<OAuthGoogleSignIn> TstGoogleSignIn::makeSignIn(int answerTimeoutMs)
{
    OAuthGoogleSignIn::Options options;
    options.answerTimeoutMs = answerTimeoutMs;
    auto signIn = std::make_unique<OAuthGoogleSignIn>(m_server->endpoints(), options);
    signIn->configure(u"client-123.apps.example"_s, u"GOCSPX-client-secret"_s);
    return signIn;
}

TaskOutcome<GoogleAccount> TstGoogleSignIn::signIn(OAuthGoogleSignIn &client)
{
    QStringList scopes{u"https://www.googleapis.com/auth/calendar"_s,
                       u"https://www.googleapis.com/auth/calendar.events"_s};
    return awaitTask(client.signIn(std::move(scopes)));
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

    QTest::newRow("state mismatch") << u"someone-elses-state"_s << QString() << QByteArray()
                                    << u"ne correspond pas"_s << 0;
    QTest::newRow("user declined") << QString() << u"access_denied"_s << QByteArray() << u"access_denied"_s << 0;
    QTest::newRow("code refused")
        << QString() << QString() << QByteArray(R"({"error":"invalid_grant","error_description":"Malformed auth code."})")
        << u"invalid_grant (Malformed auth code.)"_s << 1;
    QTest::newRow("answer without json") << QString() << QString() << QByteArray("<html>nope</html>")
                                         << u"HTTP 400"_s << 1;
}

void TstGoogleSignIn::refusedSignIns()
{
    QFETCH(QString, forgedState);
    QFETCH(QString, authorizeError);
    QFETCH(QByteArray, tokenRefusal);
    QFETCH(QString, reason);
    QFETCH(int, tokenRequests);
    m_server->forgedState = forgedState;
    m_server->authorizeError = authorizeError;
    m_server->tokenRefusal = tokenRefusal;

    auto client = makeSignIn();
    const auto outcome = signIn(*client);
    QVERIFY(outcome.failed());
    QVERIFY2(outcome.errorText().contains(reason), qPrintable(outcome.errorText()));
    QCOMPARE(m_server->requestsTo(u"/token"_s).size(), tokenRequests);
    QVERIFY(!client->currentUser());
    QVERIFY(m_secrets.contents().isEmpty());
    QVERIFY(awaitTask(client->freshAccessToken()).failed());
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
