// The Google sign-in run whole against a local fake authorisation server:
// the browser is a test opener that reads the page it is handed, goes on to
// the authorisation page and follows its redirect to the program's loopback
// listener, as a real browser would.
#include "ConsoleCapture.h"
#include "EnvironmentOverride.h"
#include "HandOverReading.h"
#include "TestAwait.h"

#include "shell/GoogleAccountView.h"
#include "platform/Browser.h"
#include "platform/Clock.h"
#include "platform/OAuthGoogleSignIn.h"
#include "platform/RedirectListener.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"

#include <QAbstractHttpServer>
#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// How long a test waits for a local connection or the listener to get to
// something: far beyond what a client slowed by a loaded machine or the
// sanitizers takes, and below the listener's request time-outs that must not
// be what ends a connection (30 s, 60 s).
constexpr int waitMs = 20000;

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
    QString authorizePath = u"/authorize"_s;

    QList<Seen> seen;
    QString challenge; // of the last authorisation request

    quint16 start() { return m_port = listen(QHostAddress::LocalHost, 0); }
    QUrl at(const QString &path) const { return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path)); }
    OAuthEndpoints endpoints() const
    {
        return {at(authorizePath), at(u"/token"_s), at(u"/userinfo"_s), at(u"/revoke"_s)};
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
        if (s.path == authorizePath)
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

// What the browser was handed, as it stood at that moment.
struct HandOver {
    QUrl launched; // what the opener was given, hence what xdg-open's command line holds
    QString page;  // the page's file, when it was a page
    HandOverReading reading;
    bool pageFound = false;
    bool folderFound = false;
    struct stat pageInfo {};
    struct stat folderInfo {};

    QString folder() const { return QFileInfo(page).absolutePath(); }
    // Where the browser goes from there.
    QUrl address() const
    {
        return page.isEmpty() ? launched : QUrl::fromEncoded(reading.refresh.toLatin1(), QUrl::StrictMode);
    }
};

HandOver handOverOf(const QUrl &launched)
{
    HandOver handed;
    handed.launched = launched;
    if (!launched.isLocalFile())
        return handed;
    handed.page = launched.toLocalFile();
    handed.pageFound = ::lstat(QFile::encodeName(handed.page).constData(), &handed.pageInfo) == 0;
    handed.folderFound = ::lstat(QFile::encodeName(handed.folder()).constData(), &handed.folderInfo) == 0;
    QFile file(handed.page);
    if (file.open(QIODevice::ReadOnly))
        handed.reading = readHandOver(file.readAll());
    return handed;
}

// Readable, and changeable, by this user alone.
bool ownAndPrivate(const struct stat &info, mode_t kind, mode_t mode)
{
    return (info.st_mode & S_IFMT) == kind && (info.st_mode & 07777) == mode && info.st_uid == ::geteuid();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The variable that makes this program the child of handOverPageGoesAtExit.
constexpr char exitReportVariable[] = "TST_SIGNIN_EXIT_REPORT";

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
    void browserIsHandedAPrivatePage_data();
    void browserIsHandedAPrivatePage();
    void commandLineHoldsNoSecret();
    void handOverPageGoes_data();
    void handOverPageGoes();
    void handOverPageGoesAtExit();
    void onlyPrivatePagesAreOpened_data();
    void onlyPrivatePagesAreOpened();
    void refusedSignIns_data();
    void refusedSignIns();
    void strayRequestsDoNotEndTheWait_data();
    void strayRequestsDoNotEndTheWait();
    void floodOfIdleConnections();
    void oversizedRequestIsCutOff();
    void listenerLetsGoOfWhatItCannotUse_data();
    void listenerLetsGoOfWhatItCannotUse();
    void listenerMakesRoomForANewcomer();
    void slowSenderCostsLittle_data();
    void slowSenderCostsLittle();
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
    QList<HandOver> m_handed; // what the browser was given
    QList<QUrl> m_opened;     // where it went from there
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
    // The session's runtime folder, where the sign-in's pages go.
    const QString runtime = m_home.filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    SecretStore::setShared(&m_secrets);
    previousHandler = qInstallMessageHandler(recordMessages);
}

void TstGoogleSignIn::init()
{
    m_server = std::make_unique<FakeAuthServer>();
    QVERIFY(m_server->start() != 0);
    m_handed.clear();
    m_opened.clear();
    m_browserVisits = true;
    for (const QString &key : m_secrets.contents().keys())
        awaitTask(m_secrets.remove(key));
    Browser::setOpener([this](const QUrl &url) {
        m_handed.append(handOverOf(url));
        const QUrl address = m_handed.constLast().address();
        m_opened.append(address);
        if (m_browserVisits)
            visit(address);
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

void TstGoogleSignIn::browserIsHandedAPrivatePage_data()
{
    QTest::addColumn<QString>("authorizePath");
    QTest::addColumn<bool>("runtimeShared"); // other users may write into the session's runtime folder

    QTest::newRow("the provider's path, a private runtime folder") << u"/o/oauth2/v2/auth"_s << false;
    // Characters that a page must escape where the address stands: in its
    // markup "&amp;" and "&quot;" would read as "&" and a quote, in a script
    // string a quote would end it.
    QTest::newRow("a path that markup and scripts read apart")
        << u"/o/auth'x&amp;y&quot;z;w=(1)!$*,@:~"_s << false;
    QTest::newRow("a runtime folder other users may write into") << u"/authorize"_s << true;
}

// The browser is handed a page that only this user can read, in a folder
// only this user can open, which sends it on to the sign-in address exactly;
// the page goes once the answer has come.
void TstGoogleSignIn::browserIsHandedAPrivatePage()
{
    QFETCH(QString, authorizePath);
    QFETCH(bool, runtimeShared);
    QTemporaryDir folders(m_home.filePath(u"folders-XXXXXX"_s));
    QVERIFY(folders.isValid());
    const QString runtime = folders.filePath(u"run"_s);
    const QString temporary = folders.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(temporary));
    QVERIFY(::chmod(QFile::encodeName(runtime).constData(), runtimeShared ? 0777 : 0700) == 0);
    const EnvironmentOverride runtimeVariable("XDG_RUNTIME_DIR", runtime);
    const EnvironmentOverride temporaryVariable("TMPDIR", temporary);
    m_server->authorizePath = authorizePath;

    auto client = makeSignIn();
    const auto outcome = signIn(*client);
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->email, std::optional<QString>(u"ana@example.com"_s));

    QCOMPARE(m_handed.size(), 1);
    const HandOver &handed = m_handed.first();
    QVERIFY2(handed.launched.isLocalFile(), handed.launched.toEncoded().constData());
    QVERIFY(handed.pageFound && handed.folderFound);
    QVERIFY2(ownAndPrivate(handed.pageInfo, S_IFREG, 0600),
             qPrintable(u"page mode %1"_s.arg(handed.pageInfo.st_mode, 0, 8)));
    QVERIFY2(ownAndPrivate(handed.folderInfo, S_IFDIR, 0700),
             qPrintable(u"folder mode %1"_s.arg(handed.folderInfo.st_mode, 0, 8)));
    const QString parent = QFileInfo(handed.folder()).absolutePath();
    if (runtimeShared)
        QVERIFY2(parent.startsWith(temporary + u'/') || parent == temporary, qPrintable(parent));
    else
        QCOMPARE(parent, runtime);

    // Its refresh, its script and its link all lead to the address this
    // sign-in asks for, which reached the provider as it is.
    QVERIFY2(handed.reading.agree(), qPrintable(u"refresh %1\nscript %2\nlink %3"_s.arg(
                                          handed.reading.refresh, handed.reading.script, handed.reading.link)));
    const QUrlQuery asked(handed.address());
    const auto value = [&asked](const QString &name) { return asked.queryItemValue(name, QUrl::FullyDecoded); };
    const QUrl expected = client->authorizationUrl(value(u"redirect_uri"_s), value(u"scope"_s).split(u' '),
                                                   value(u"state"_s).toLatin1(), value(u"code_challenge"_s).toLatin1());
    QCOMPARE(handed.reading.refresh, expected.toString(QUrl::FullyEncoded));
    // (The test's browser may send a request again on a new connection.)
    const auto asks = m_server->requestsTo(authorizePath);
    QVERIFY(!asks.isEmpty());
    for (const auto &ask : asks)
        QCOMPARE(ask.fields.value(u"state"_s), value(u"state"_s));

    QVERIFY(!QFileInfo::exists(handed.page));
    QVERIFY(!QFileInfo::exists(handed.folder()));
}

// Another local user reads the command lines of this user's programs in
// /proc: xdg-open's, the browser's. What the browser is handed there must
// not tell them the state, the challenge or the listener's port.
void TstGoogleSignIn::commandLineHoldsNoSecret()
{
    // The stand-in for xdg-open is started as Qt starts it, the address one
    // argument, and writes down its command line as /proc shows it.
    const QString seen = m_home.filePath(u"opener-command-line"_s);
    QFile::remove(seen);
    QUrl launched;
    Browser::setOpener([&](const QUrl &url) {
        launched = url;
        QProcess::startDetached(u"/bin/sh"_s, {u"-c"_s, u"cat /proc/$$/cmdline > \"$1.part\" && mv \"$1.part\" \"$1\""_s,
                                               u"sh"_s, seen, QString::fromLatin1(url.toEncoded())});
    });
    auto client = makeSignIn();
    auto pending = startSignIn(*client);
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(seen); }, 10000));
    QFile file(seen);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray commandLine = file.readAll();
    const QByteArray shown = QByteArray(commandLine).replace('\0', ' ');
    QVERIFY2(commandLine.split('\0').contains(launched.toEncoded()), shown.constData());

    // The secrets, as the browser finds them.
    const HandOver handed = handOverOf(launched);
    const QUrlQuery asked(handed.address());
    const QByteArray state = asked.queryItemValue(u"state"_s, QUrl::FullyDecoded).toLatin1();
    const QByteArray challenge = asked.queryItemValue(u"code_challenge"_s, QUrl::FullyDecoded).toLatin1();
    const int port = QUrl(asked.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded)).port();
    QVERIFY(state.size() >= 43 && challenge.size() >= 43 && port > 0);
    QVERIFY2(!commandLine.contains(state), shown.constData());
    QVERIFY2(!commandLine.contains(challenge), shown.constData());
    const QRegularExpression portNumber(u"(?<![0-9])%1(?![0-9])"_s.arg(port));
    QVERIFY2(!portNumber.match(QString::fromLatin1(commandLine)).hasMatch(), shown.constData());

    // The browser, given the page, still signs the user in.
    visit(handed.address());
    const auto outcome = awaitTask(std::move(pending));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->email, std::optional<QString>(u"ana@example.com"_s));
}

namespace {

enum class Ending {
    declined, // the provider's answer is an error
    timedOut, // no answer
    replaced, // a newer sign-in ends the wait
    noBrowser // the browser could not be opened
};

} // namespace

void TstGoogleSignIn::handOverPageGoes_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("the user declined") << Ending::declined;
    QTest::newRow("no answer in time") << Ending::timedOut;
    QTest::newRow("a newer sign-in") << Ending::replaced;
    QTest::newRow("no browser") << Ending::noBrowser;
}

// However a sign-in ends, its page is gone with it.
void TstGoogleSignIn::handOverPageGoes()
{
    QFETCH(Ending, ending);
    QTemporaryDir runtime(m_home.filePath(u"runtime-XXXXXX"_s)); // 0700
    QVERIFY(runtime.isValid());
    const EnvironmentOverride runtimeVariable("XDG_RUNTIME_DIR", runtime.path());

    std::unique_ptr<OAuthGoogleSignIn> client;
    switch (ending) {
    case Ending::declined: {
        m_server->authorizeError = u"access_denied"_s;
        client = makeSignIn();
        const auto outcome = signIn(*client);
        QVERIFY2(outcome.errorText().contains(u"access_denied"_s), qPrintable(outcome.errorText()));
        break;
    }
    case Ending::timedOut: {
        m_browserVisits = false;
        client = makeSignIn(200);
        const auto outcome = signIn(*client);
        QVERIFY2(outcome.errorText().contains(u"expiré"_s), qPrintable(outcome.errorText()));
        break;
    }
    case Ending::replaced: {
        m_browserVisits = false;
        client = makeSignIn();
        auto first = startSignIn(*client);
        QCOMPARE(m_handed.size(), 1);
        m_browserVisits = true;
        const auto second = signIn(*client);
        QVERIFY2(!second.failed(), qPrintable(second.errorText()));
        const auto outcome = awaitTask(std::move(first));
        QVERIFY2(outcome.errorText().contains(u"remplacée"_s), qPrintable(outcome.errorText()));
        QCOMPARE(m_handed.size(), 2);
        break;
    }
    case Ending::noBrowser: {
        // Without an opener the desktop's hand-over is tried, which the
        // offscreen platform refuses.
        if (QGuiApplication::platformName() != u"offscreen")
            QSKIP("the desktop would open a browser");
        Browser::setOpener({});
        client = makeSignIn();
        const auto outcome = signIn(*client);
        QVERIFY2(outcome.errorText().contains(u"navigateur"_s), qPrintable(outcome.errorText()));
        break;
    }
    }
    for (const HandOver &handed : std::as_const(m_handed))
        QVERIFY2(handed.pageFound, qPrintable(handed.launched.toString()));
    QVERIFY2(entriesOf(runtime.path()).isEmpty(), qPrintable(entriesOf(runtime.path()).join(u", "_s)));
}

// The program quits while a sign-in waits for the browser (the program's own
// sign-in is never destroyed): the page goes all the same. The sign-in runs
// in a copy of this test program, which reports the page it handed over.
void TstGoogleSignIn::handOverPageGoesAtExit()
{
    const QString report = m_home.filePath(u"exit-report"_s);
    QFile::remove(report);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(exitReportVariable), report);
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    copy.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(copy.waitForFinished(30000));
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    QVERIFY2(page.endsWith(u".html"_s), qPrintable(page));
    QVERIFY2(!QFileInfo::exists(page), qPrintable(page));
    QVERIFY2(!QFileInfo::exists(QFileInfo(page).absolutePath()), qPrintable(page));
}

namespace {

enum class PageKind { privatePage, relativePath, groupReadable, othersWritable, link, folder, missing };

} // namespace

void TstGoogleSignIn::onlyPrivatePagesAreOpened_data()
{
    QTest::addColumn<PageKind>("kind");
    QTest::addColumn<bool>("opened");
    QTest::newRow("a page of this user's, 0600") << PageKind::privatePage << true;
    QTest::newRow("a relative path") << PageKind::relativePath << false;
    QTest::newRow("readable by the group") << PageKind::groupReadable << false;
    QTest::newRow("writable by others") << PageKind::othersWritable << false;
    QTest::newRow("a link to a private page") << PageKind::link << false;
    QTest::newRow("a folder") << PageKind::folder << false;
    QTest::newRow("nothing there") << PageKind::missing << false;
}

// The file: hand-over is for the sign-in's own page only: nothing that
// another user could have written, or could read, is opened that way.
void TstGoogleSignIn::onlyPrivatePagesAreOpened()
{
    QFETCH(PageKind, kind);
    QFETCH(bool, opened);
    QTemporaryDir folder(m_home.filePath(u"pages-XXXXXX"_s));
    QVERIFY(folder.isValid());
    const QString page = folder.filePath(u"page.html"_s);
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html>\n");
    file.close();
    QVERIFY(::chmod(QFile::encodeName(page).constData(), 0600) == 0);
    QString path = page;
    switch (kind) {
    case PageKind::privatePage:
        break;
    case PageKind::relativePath:
        path = u"page.html"_s;
        break;
    case PageKind::groupReadable:
        QVERIFY(::chmod(QFile::encodeName(page).constData(), 0640) == 0);
        break;
    case PageKind::othersWritable:
        QVERIFY(::chmod(QFile::encodeName(page).constData(), 0602) == 0);
        break;
    case PageKind::link:
        path = folder.filePath(u"link.html"_s);
        QVERIFY(QFile::link(page, path));
        break;
    case PageKind::folder:
        path = folder.path();
        break;
    case PageKind::missing:
        path = folder.filePath(u"nothing.html"_s);
        break;
    }
    QList<QUrl> calls;
    Browser::setOpener([&calls](const QUrl &url) { calls.append(url); });
    QCOMPARE(Browser::openPrivatePage(path), opened);
    QCOMPARE(calls, opened ? QList<QUrl>{QUrl::fromLocalFile(page)} : QList<QUrl>{});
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
    // right one, here until its time-out. The browser's visit, local, comes
    // long before it, even from a loaded machine under the sanitizers, so
    // that it is the forged redirect that the sign-in waits past.
    QTest::newRow("state mismatch") << u"someone-elses-state"_s << QString() << QByteArray()
                                    << u"expiré"_s << 0 << 3000;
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
    if (!socket.waitForConnected(waitMs))
        return {};
    socket.write(request);
    QByteArray answer;
    const bool closed = QTest::qWaitFor([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, waitMs);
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
    QVERIFY2(QTest::qWaitFor([&] { return stillConnected(flood) <= limits.maxConnections; }, waitMs),
             qPrintable(u"%1 idle connections still open"_s.arg(stillConnected(flood))));

    visit(m_opened.first());
    const auto outcome = awaitTask(std::move(pending));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->email, std::optional<QString>(u"ana@example.com"_s));
    // The last idle ones go with the listener.
    QVERIFY(QTest::qWaitFor([&] { return stillConnected(flood) == 0; }, waitMs));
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
    QVERIFY(hog.waitForConnected(waitMs));
    hog.write("GET /?state=" + QByteArray(8 << 20, 'a'));
    // It never ends its request: only the listener can have closed it.
    QVERIFY(QTest::qWaitFor([&] { return hog.state() == QAbstractSocket::UnconnectedState; }, waitMs));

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
    QVERIFY(client.waitForConnected(waitMs));
    QVERIFY(QTest::qWaitFor([&] { return listener.connectionCount() == 1; }, waitMs));
    client.write(sent);
    QTimer trickle;
    connect(&trickle, &QTimer::timeout, &client, [&client] { client.write("x"); });
    if (trickles)
        trickle.start(20);
    if (clientLeaves) {
        QVERIFY(QTest::qWaitFor([&] { return listener.bufferedBytes() == sent.size(); }, waitMs));
        client.disconnectFromHost();
    }
    QVERIFY(QTest::qWaitFor([&] { return listener.connectionCount() == 0; }, waitMs));
    QCOMPARE(listener.bufferedBytes(), qint64(0));
    QVERIFY(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, waitMs));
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
        QVERIFY(idle.back()->waitForConnected(waitMs));
        // One at a time, so that the order of arrival is known.
        QVERIFY(QTest::qWaitFor([&] { return listener.connectionCount() == qMin(i + 1, 4); }, waitMs));
    }
    QVERIFY(QTest::qWaitFor([&] { return stillConnected(idle) == 4; }, waitMs));
    QCOMPARE(idle[0]->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(idle[1]->state(), QAbstractSocket::UnconnectedState);

    QSignalSpy answered(&listener, &RedirectListener::answered);
    const QByteArray answer = exchange(port, "GET /?code=c0de&state=xyz HTTP/1.1\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toMap().value(u"code"_s).toString(), u"c0de"_s);
    QVERIFY(listener.connectionCount() <= 4);
}

void TstGoogleSignIn::slowSenderCostsLittle_data()
{
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("headBytes");  // about
    QTest::addColumn<int>("chunk");      // bytes per read
    QTest::addColumn<QByteArray>("eol"); // of every line of the head
    QTest::addColumn<int>("cutAfter");   // bytes of the blank line in the read before its last

    QTest::newRow("a byte at a time, 16 KiB") << 1 << 16 * 1024 << 1 << QByteArray("\r\n") << 0;
    QTest::newRow("eight connections, a byte at a time") << 8 << 2 * 1024 << 1 << QByteArray("\r\n") << 0;
    QTest::newRow("three at a time, CR | LF CR LF") << 1 << 8 * 1024 << 3 << QByteArray("\r\n") << 1;
    QTest::newRow("three at a time, CR LF | CR LF") << 2 << 8 * 1024 << 3 << QByteArray("\r\n") << 2;
    QTest::newRow("five at a time, CR LF CR | LF") << 1 << 8 * 1024 << 5 << QByteArray("\r\n") << 3;
    QTest::newRow("bare line feeds, two at a time, LF | LF") << 1 << 8 * 1024 << 2 << QByteArray("\n") << 1;
}

// Clients that send a long request head a few bytes at a time, each read
// waited for: the listener looks at each byte a few times, not at the whole
// head again at every read, and still finds the blank line that ends it when
// it comes in two reads.
void TstGoogleSignIn::slowSenderCostsLittle()
{
    QFETCH(int, connections);
    QFETCH(int, headBytes);
    QFETCH(int, chunk);
    QFETCH(QByteArray, eol);
    QFETCH(int, cutAfter);

    QByteArray head = "GET /?code=c0de&state=xyz HTTP/1.1" + eol + "Host: 127.0.0.1" + eol;
    for (int line = 0; head.size() < headBytes; ++line)
        head += "X-Filler-" + QByteArray::number(line) + ": " + QByteArray(60, 'a') + eol;
    // The blank line (the last line's end and an empty line) starts where
    // `cutAfter` of its bytes fill the end of a read.
    head += "X-Last: ";
    while ((head.size() + cutAfter) % chunk != 0)
        head += 'b';
    head += eol + eol;

    RedirectListener::Limits limits;
    limits.requestTimeoutMs = 600000; // not what ends anything here
    RedirectListener listener(limits);
    QVERIFY(listener.listen());
    listener.setExpectedState("xyz");
    QSignalSpy answered(&listener, &RedirectListener::answered);
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < connections; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, quint16(QUrl(listener.redirectUri()).port()));
        QVERIFY(clients.back()->waitForConnected(waitMs));
    }
    QVERIFY(QTest::qWaitFor([&] { return listener.connectionCount() == connections; }, waitMs));

    // Runs the event loop until the condition holds, woken by each event
    // (the timer bounds the wait when none comes).
    QTimer tick;
    tick.start(50);
    const auto runUntil = [](const auto &done) {
        const QDeadlineTimer deadline(10000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    };

    qint64 sent = 0;
    for (qsizetype at = 0; at < head.size(); at += chunk) {
        const QByteArray piece = head.mid(at, chunk);
        for (const auto &client : clients) {
            client->write(piece);
            client->flush();
        }
        sent += piece.size() * connections;
        if (at + chunk < head.size())
            QVERIFY2(runUntil([&] { return listener.bufferedBytes() == sent; }),
                     qPrintable(u"%1 of %2 bytes read"_s.arg(listener.bufferedBytes()).arg(sent)));
    }

    // Every head was found whole, and answered.
    std::vector<QByteArray> answers(clients.size());
    const auto allAnswered = [&] {
        bool all = true;
        for (size_t i = 0; i < clients.size(); ++i) {
            answers[i] += clients[i]->readAll();
            all = all && clients[i]->state() == QAbstractSocket::UnconnectedState;
        }
        return all;
    };
    QVERIFY2(runUntil(allAnswered), "a request was not answered");
    for (const QByteArray &answer : answers)
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toMap().value(u"code"_s).toString(), u"c0de"_s);

    // Each byte looked at a few times: growing with the head, not with its square.
    QVERIFY2(listener.bytesSearched() >= sent && listener.bytesSearched() <= 8 * sent,
             qPrintable(u"%1 bytes searched for %2 sent"_s.arg(listener.bytesSearched()).arg(sent)));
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

namespace {

// The sign-in of handOverPageGoesAtExit's copy, and its task: like the
// program's own, never destroyed. Volatile, so that they stay in memory,
// where the leak checker finds what they hold, though nothing reads them.
OAuthGoogleSignIn *volatile keptClient = nullptr;
QCoro::Task<GoogleAccount> *volatile keptSignIn = nullptr;

// The copy of handOverPageGoesAtExit: starts a sign-in whose browser never
// answers, quits once the page is handed over, and reports the page's path.
int quitWhileSigningIn(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QUrl nowhere(u"http://127.0.0.1:9/"_s);
    const OAuthEndpoints endpoints{nowhere.resolved(QUrl(u"authorize"_s)), nowhere.resolved(QUrl(u"token"_s)),
                                   nowhere.resolved(QUrl(u"userinfo"_s)), nowhere.resolved(QUrl(u"revoke"_s))};
    auto *client = new OAuthGoogleSignIn(endpoints);
    keptClient = client;
    client->configure(u"client-123.apps.example"_s, QString());
    bool reported = false;
    Browser::setOpener([&](const QUrl &url) {
        QSaveFile report(qEnvironmentVariable(exitReportVariable));
        reported = url.isLocalFile() && QFileInfo::exists(url.toLocalFile()) && report.open(QIODevice::WriteOnly)
                   && report.write(url.toLocalFile().toUtf8()) > 0 && report.commit();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });
    auto *signIn = new QCoro::Task<GoogleAccount>(client->signIn(QStringList()));
    keptSignIn = signIn;
    if (signIn->isReady())
        return 1; // failed before handing anything over: nothing to quit from
    const int status = app.exec();
    Browser::setOpener({});
    return reported && status == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(exitReportVariable))
        return quitWhileSigningIn(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstGoogleSignIn test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_googlesignin.moc"
