#include "platform/HttpTransfer.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>

namespace {

QByteArray &authorityBundle()
{
    static QByteArray path;
    return path;
}

// A header line goes out whole: a line break or a NUL inside a name or a
// value would let it start another header.
QByteArray headerSafe(QByteArray text)
{
    for (char &c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    }
    return text;
}

bool isToken(const QByteArray &name, const char *expected)
{
    return name.trimmed().compare(expected, Qt::CaseInsensitive) == 0;
}

// "host:port", as the failure texts name an end; an IPv6 address in brackets.
QString hostAndPort(QString host, qint64 port)
{
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return host + u':' + QString::number(port);
}

QString endpoint(const QUrl &url)
{
    const bool tls = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
    return hostAndPort(url.host(), url.port(tls ? 443 : 80));
}

bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpTransfer::HttpTransfer(QByteArray method, QUrl url, const HttpHeaders &headers, QByteArray body, Limits limits,
                           QObject *parent)
    : QObject(parent)
    , m_method(std::move(method))
    , m_url(std::move(url))
    , m_requestBody(std::move(body))
    , m_limits(limits)
{
    bool typed = false;
    for (const auto &[name, value] : headers) {
        // The framing is curl's.
        if (isToken(name, "host") || isToken(name, "content-length") || isToken(name, "connection")
            || isToken(name, "transfer-encoding") || isToken(name, "expect"))
            continue;
        typed = typed || isToken(name, "content-type");
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        const QByteArray line = value.isEmpty() ? headerSafe(name) + ";" : headerSafe(name) + ": " + headerSafe(value);
        m_headerList = curl_slist_append(m_headerList, line.constData());
    }
    // curl would announce "100-continue" before a large body and wait for it,
    // and call a body without a type a form.
    m_headerList = curl_slist_append(m_headerList, "Expect:");
    if (!typed)
        m_headerList = curl_slist_append(m_headerList, "Content-Type:");
}

HttpTransfer::~HttpTransfer()
{
    if (m_running)
        CurlDriver::instance().remove(m_easy);
    if (m_easy)
        curl_easy_cleanup(m_easy);
    curl_slist_free_all(m_headerList);
}

void HttpTransfer::setAuthorityBundle(const QString &path)
{
    authorityBundle() = QFile::encodeName(path);
}

bool HttpTransfer::isLoopback(const QUrl &url)
{
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QByteArray HttpTransfer::header(const QByteArray &name) const
{
    for (const auto &[key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void HttpTransfer::start(qint64 timeoutMs)
{
    if (m_easy || m_finished)
        return;
    m_easy = curl_easy_init();
    if (!m_easy) {
        m_mayHaveBeenSent = false;
        transferEnded(CURLE_FAILED_INIT);
        return;
    }
    CurlDriver &driver = CurlDriver::instance();
    CURL *e = m_easy;
    // The path and query exactly as the address encodes them.
    const QByteArray address = m_url.toEncoded(QUrl::RemoveFragment | QUrl::FullyEncoded);
    curl_easy_setopt(e, CURLOPT_URL, address.constData());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, driver.share());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are the client's to judge: the log-in body and the token
    // stay with the configured service.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // The bundle alone: with a folder of authorities as well (Debian's curl
    // is built with both), curl keeps no store between connections.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    // Kept for the whole run, as the rest of the desktop reads the system's
    // authorities once, rather than built again after a day.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, -1L);
    if (!authorityBundle().isEmpty())
        curl_easy_setopt(e, CURLOPT_CAINFO, authorityBundle().constData());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_curlMessage);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(m_limits.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    driver.trackSockets(e);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION,
                     +[](void *self, char *peerIp, char *, int peerPort, int localPort) -> int {
                         return static_cast<HttpTransfer *>(self)->beforeSending(peerIp, peerPort, localPort);
                     });
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList);
    // The service on this machine (the demo's) is never reached through a proxy.
    if (isLoopback(m_url))
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (m_method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m_method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_requestBody.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_requestBody.constData());
        if (m_method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m_method.constData());
    }
    // No read waits for a connection whose first answer has not come, even
    // one that might carry several (HTTP/2): a stalled answer would hold it.
    m_deadline = QDeadlineTimer(std::max<qint64>(timeoutMs, 1));
    launch();
}

void HttpTransfer::launch()
{
    curl_easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, long(std::max<qint64>(m_deadline.remainingTime(), 1)));
    m_mayHaveBeenSent = false;
    // Running before it is added: curl may end it within add().
    m_running = true;
    if (!CurlDriver::instance().add(m_easy, this))
        transferEnded(CURLE_FAILED_INIT);
}

bool HttpTransfer::restartOnNewConnection()
{
    if (m_restarted || m_deadline.hasExpired())
        return false;
    m_restarted = true;
    m_closedConnection = false;
    m_curlMessage[0] = '\0';
    m_headBytes = 0;
    m_headComplete = false;
    m_status = 0;
    m_headers.clear();
    m_body.clear();
    // A new connection of its own: another kept one may be as stale as the
    // one just left. It is kept afterwards for the requests that follow.
    curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
    launch();
    return true;
}

int HttpTransfer::beforeSending(const char *peerIp, int peerPort, int localPort)
{
    // The connection is made (or taken from the kept ones): the request goes
    // now. Another time is curl sending it again by itself, after the
    // connection that took it ended without a byte of answer (or its HTTP/2
    // stream was refused): the service may have carried it out.
    if (m_mayHaveBeenSent) {
        m_resendStopped = true;
        return CURL_PREREQFUNC_ABORT;
    }
    // A server that closed the connection (its FIN says only that it stopped
    // sending) may still read it and carry out what comes, unable to answer.
    // Nothing has left yet: the request waits for a new connection.
    CurlDriver &driver = CurlDriver::instance();
    if (driver.peerHasClosed(peerIp, peerPort, localPort)) {
        m_closedConnection = true;
        return CURL_PREREQFUNC_ABORT;
    }
    driver.connectionTaken(peerIp, peerPort, localPort);
    m_mayHaveBeenSent = true;
    return CURL_PREREQFUNC_OK;
}

size_t HttpTransfer::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *t = static_cast<HttpTransfer *>(self);
    const size_t length = size * count;
    t->m_headBytes += qint64(length);
    if (t->m_headBytes > t->m_limits.maxHeadBytes) {
        t->m_headTooLarge = true;
        return 0; // ends the transfer
    }
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new head: an interim answer's, or the final one's.
        t->m_headers.clear();
        t->m_headComplete = false;
        const QList<QByteArray> words = line.split(' ');
        t->m_status = words.value(1).toInt();
    } else if (line.isEmpty()) {
        if (t->m_status >= 200 || t->m_status == 101)
            t->m_headComplete = true;
    } else if ((line.startsWith(' ') || line.startsWith('\t')) && !t->m_headers.isEmpty()) {
        t->m_headers.last().second += ' ' + line.trimmed();
    } else {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            t->m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

size_t HttpTransfer::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *t = static_cast<HttpTransfer *>(self);
    const size_t length = size * count;
    // Counted decoded: a compressed answer is bounded by what it unpacks to.
    if (t->m_body.size() + qint64(length) > t->m_limits.maxBodyBytes) {
        t->m_bodyTooLarge = true;
        return 0; // ends the transfer
    }
    // An answer of announced length is made to its size at once: grown as it
    // came, a body of megabytes was copied again at each of its growths.
    // curl has refused a length past the limit before any of the body.
    if (t->m_body.isEmpty()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(t->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK
            && announced > qint64(length))
            t->m_body.reserve(qsizetype(std::min<qint64>(announced, t->m_limits.maxBodyBytes)));
    }
    t->m_body.append(data, qsizetype(length));
    return length;
}

void HttpTransfer::transferEnded(CURLcode result)
{
    m_running = false;
    // Concluded from the event loop: whoever awaits `finished` may delete
    // this transfer at once, and curl's driver is still on the stack here.
    QMetaObject::invokeMethod(this, [this, result] { conclude(result); }, Qt::QueuedConnection);
}

void HttpTransfer::conclude(CURLcode result)
{
    if (m_finished)
        return;
    if (result == CURLE_OK && m_easy) {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        m_status = int(status);
        m_failure = Failure::none;
        end();
        return;
    }
    if (m_closedConnection) {
        if (restartOnNewConnection())
            return;
        m_mayHaveBeenSent = false;
        if (m_deadline.hasExpired()) {
            fail(Failure::timedOut, {});
            return;
        }
        fail(Failure::notSent,
             QStringLiteral("Le service (%1) a fermé la connexion avant l'envoi de la demande : rien n'a été envoyé.")
                 .arg(endpoint(m_url)));
        return;
    }
    if (m_headTooLarge) {
        fail(Failure::headTooLarge, {});
        return;
    }
    if (m_bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        fail(Failure::bodyTooLarge, {});
        return;
    }
    if (m_resendStopped) {
        // Sent once, and nothing of its answer came.
        fail(Failure::lostBeforeAnswer, {});
        return;
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        fail(Failure::timedOut, {});
        return;
    }
    if (!m_mayHaveBeenSent) {
        // No connection was made (or taken): nothing of the request went out.
        fail(Failure::notSent, notSentText(result));
        return;
    }
    switch (result) {
    case CURLE_OUT_OF_MEMORY:
        // curl's own limit of one header line, passed before the line ended.
        if (!m_headComplete) {
            fail(Failure::headTooLarge, {});
            return;
        }
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer without a status line, which HTTP/0.9 sent
    case CURLE_BAD_CONTENT_ENCODING:
        fail(Failure::malformed, {});
        return;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        fail(m_headBytes == 0 && m_body.isEmpty() ? Failure::lostBeforeAnswer : Failure::cutOff, {});
        return;
    default:
        break;
    }
    fail(Failure::failed,
         QStringLiteral("L'échange avec %1 a échoué (erreur %2 de libcurl).").arg(endpoint(m_url)).arg(int(result)));
}

namespace {

// "host:port" of what curl tried to reach, as its message names it: the proxy
// when one stood in the way, which curl tells nowhere else. Empty when the
// message says something else.
QString triedEndpoint(const char *message)
{
    static const QRegularExpression failedToConnect(QStringLiteral("^Failed to connect to (\\S+) port (\\d+)"));
    const QRegularExpressionMatch m = failedToConnect.match(QString::fromUtf8(message));
    if (!m.hasMatch())
        return {};
    return hostAndPort(m.captured(1), m.captured(2).toLongLong());
}

QString proxyNamed(const char *message)
{
    static const QRegularExpression couldNotResolve(QStringLiteral("^Could not resolve proxy: (\\S+)"));
    return couldNotResolve.match(QString::fromUtf8(message)).captured(1);
}

} // namespace

QString HttpTransfer::notSentText(CURLcode result) const
{
    const QString where = endpoint(m_url);
    long osError = 0;
    if (m_easy)
        curl_easy_getinfo(m_easy, CURLINFO_OS_ERRNO, &osError);
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Hôte introuvable : %1.").arg(m_url.host());
    case CURLE_COULDNT_RESOLVE_PROXY: {
        const QString proxy = proxyNamed(m_curlMessage);
        return QStringLiteral("Le proxy du réseau%1 est introuvable : rien n'a été envoyé à %2.")
            .arg(proxy.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(proxy), where);
    }
    case CURLE_COULDNT_CONNECT: {
        const QString tried = triedEndpoint(m_curlMessage);
        if (!tried.isEmpty() && tried.compare(where, Qt::CaseInsensitive) != 0) {
            if (osError == ECONNREFUSED)
                return QStringLiteral("Le proxy du réseau (%1) a refusé la connexion : rien n'a été envoyé à %2.")
                    .arg(tried, where);
            if (osError == EHOSTUNREACH || osError == ENETUNREACH)
                return QStringLiteral("Le proxy du réseau (%1) est injoignable, le réseau ou l'hôte est inaccessible : "
                                      "rien n'a été envoyé à %2.")
                    .arg(tried, where);
            return QStringLiteral("Le proxy du réseau (%1) n'a pas pu être joint : rien n'a été envoyé à %2.")
                .arg(tried, where);
        }
        if (osError == ECONNREFUSED)
            return QStringLiteral("Connexion refusée par %1.").arg(where);
        if (osError == EHOSTUNREACH || osError == ENETUNREACH)
            return QStringLiteral("%1 est injoignable : le réseau ou l'hôte est inaccessible.").arg(where);
        return QStringLiteral("La connexion à %1 n'a pas pu être établie.").arg(where);
    }
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Le certificat de %1 n'a pas pu être vérifié : la connexion n'est pas sûre, "
                              "rien n'a été envoyé.")
            .arg(where);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("Adresse refusée : seules les adresses http et https sont permises (%1).")
            .arg(m_url.scheme());
    default:
        break;
    }
    long proxyStatus = 0;
    if (m_easy)
        curl_easy_getinfo(m_easy, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
    if (proxyStatus >= 300) {
        // The tunnel was asked of the proxy, so the connection made was the proxy's.
        char *ip = nullptr;
        long port = 0;
        if (m_easy) {
            curl_easy_getinfo(m_easy, CURLINFO_PRIMARY_IP, &ip);
            curl_easy_getinfo(m_easy, CURLINFO_PRIMARY_PORT, &port);
        }
        const QString proxy = ip && *ip ? QStringLiteral(" (%1)").arg(hostAndPort(QString::fromLatin1(ip), port))
                                        : QString();
        return QStringLiteral("Le proxy du réseau%1 a refusé d'ouvrir la connexion vers %2 (statut %3) : "
                              "rien n'a été envoyé.")
            .arg(proxy, where)
            .arg(proxyStatus);
    }
    if (isTlsFailure(result))
        return QStringLiteral("La connexion sécurisée avec %1 n'a pas pu être établie.").arg(where);
    return QStringLiteral("La connexion à %1 a échoué avant l'envoi de la demande (erreur %2 de libcurl).")
        .arg(where)
        .arg(int(result));
}

void HttpTransfer::fail(Failure failure, const QString &text)
{
    m_failure = failure;
    m_errorText = text;
    m_body.clear();
    m_status = 0;
    end();
}

void HttpTransfer::end()
{
    m_finished = true;
    Q_EMIT finished();
}
