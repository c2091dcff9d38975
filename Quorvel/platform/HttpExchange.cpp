/*
 * Sends one HTTP/1.1 request over a socket of its own and parses the answer as it arrives. start()
 * opens a plain or TLS connection and writes the bytes built by requestBytes once it is ready;
 * each readyRead hands bounded chunks to take(). take() is a state machine over m_stage: the head
 * first, then a sized, chunked or close-delimited body, with m_pending holding the bytes not yet
 * parsed that takeHead and takeChunked share. Every path ends in succeed() or fail(), both through
 * end(), which marks the exchange finished, drops the socket and emits finished. onClosed sorts a
 * dropped connection by whether it was made and whether any answer byte came.
 */
#include "platform/HttpExchange.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// The most taken from the socket at a time, and the most Qt keeps for us in
// its buffer meanwhile: what is not read yet stays with the system, which
// slows the sender down.
constexpr qint64 readChunk = 64 * 1024;
// A chunk size line of a chunked body (a size and its extensions).
constexpr qsizetype maxChunkLine = 4096;

bool isTls(const QUrl &url)
{
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0;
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
    // Surrounding blanks and case are ignored, so " Content-Length" matches "content-length".
    return name.trimmed().compare(expected, Qt::CaseInsensitive) == 0;
}

} // namespace

HttpExchange::HttpExchange(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body, Limits limits,
                           QObject *parent)
    : QObject(parent)
    , m_method(std::move(method))
    , m_url(std::move(url))
    , m_request(requestBytes(m_method, m_url, headers, body))
    , m_limits(limits)
{
}

HttpExchange::~HttpExchange()
{
    // Disconnected first, so the signals abort() raises never reach a half-destroyed exchange.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QByteArray HttpExchange::requestBytes(const QByteArray &method, const QUrl &url, const HttpHeaders &headers,
                                      const QByteArray &body)
{
    QUrl target = url;
    if (target.path().isEmpty())
        target.setPath(QStringLiteral("/"));
    // The path and query exactly as the address encodes them.
    const QByteArray path =
        target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded);
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // An IPv6 literal is bracketed in the Host header: "::1" becomes "[::1]".
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = isTls(url) ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());

    QByteArray out = headerSafe(method) + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : headers) {
        // The framing is this exchange's own.
        if (isToken(name, "host") || isToken(name, "content-length") || isToken(name, "connection")
            || isToken(name, "transfer-encoding"))
            continue;
        out += headerSafe(name) + ": " + headerSafe(value) + "\r\n";
    }
    // Any method other than GET and HEAD announces its length even when empty, so an empty POST
    // sends "Content-Length: 0".
    if (!body.isEmpty() || (method != "GET" && method != "HEAD"))
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The connection closes with the answer, which lets an answer without length or chunking end
    // at the close.
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    for (const auto &[key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void HttpExchange::start()
{
    // Calling it again, or after abort(), does nothing.
    if (m_socket || m_finished)
        return;
    const bool tls = isTls(m_url);
    QSslSocket *secure = tls ? new QSslSocket(this) : nullptr;
    m_socket = secure ? secure : new QTcpSocket(this);
    m_socket->setReadBufferSize(readChunk);
    // The request is written only after the TCP connect or the TLS handshake. m_connected then
    // tells onClosed whether the failure was unreachable or lost.
    const auto send = [this] {
        m_connected = true;
        m_socket->write(m_request);
    };
    if (secure)
        connect(secure, &QSslSocket::encrypted, this, send);
    else
        connect(m_socket, &QTcpSocket::connected, this, send);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    // Queued: a failure found while connecting is reported from the event
    // loop, never from within start().
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpExchange::onClosed, Qt::QueuedConnection);
    // Both signals may come for one close; the second finds m_finished set and does nothing.
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpExchange::onClosed, Qt::QueuedConnection);
    const QString host = m_url.host();
    const quint16 port = quint16(m_url.port(tls ? 443 : 80));
    if (secure)
        secure->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
}

void HttpExchange::abort()
{
    // After the end it does nothing, so finished is not emitted twice.
    if (!m_finished)
        fail(Failure::aborted);
}

void HttpExchange::onReadyRead()
{
    while (!m_finished && m_socket->bytesAvailable() > 0) {
        QByteArray bytes = m_socket->read(readChunk);
        // take() returns false once the exchange has ended, and the loop must stop reading from a
        // socket end() has aborted.
        if (bytes.isEmpty() || !take(std::move(bytes)))
            return;
    }
}

void HttpExchange::onClosed()
{
    if (m_finished)
        return;
    // What came before the end is still to be read.
    onReadyRead();
    if (m_finished)
        return;
    const QString why = m_socket->errorString();
    // Never connected gives unreachable; a body delimited by the close is complete; no byte at all
    // gives lostBeforeAnswer; anything else is cutOff. m_received counts head bytes too, interim
    // answers included.
    if (!m_connected)
        fail(Failure::unreachable, why);
    else if (m_stage == Stage::bodyToClose)
        succeed();
    else if (m_received == 0)
        fail(Failure::lostBeforeAnswer, why);
    else
        fail(Failure::cutOff, why);
}

bool HttpExchange::take(QByteArray bytes)
{
    // Raw bytes of every kind count, so any byte of an answer makes a later close a cutOff.
    m_received += bytes.size();
    if (m_pending.isEmpty())
        m_pending = std::move(bytes);
    else
        m_pending.append(bytes);

    // Stages run in turn until one needs more bytes (true) or the exchange has ended (false).
    for (;;) {
        switch (m_stage) {
        case Stage::head: {
            const qsizetype before = m_pending.size();
            if (!takeHead())
                return false;
            // No change of stage and no byte consumed means the head is still incomplete. Dropped
            // leading blank lines count as progress and loop once more.
            if (m_stage == Stage::head && m_pending.size() == before)
                return true; // more of the head to come
            break; // a head was taken: the answer, or the one after an interim answer
        }
        case Stage::sizedBody:
        case Stage::chunkData: {
            // Only what is still due is taken. With 10 chunk bytes due and 15 pending, 10 go to
            // the body and 5 stay for chunkDataEnd.
            const qint64 n = std::min<qint64>(m_left, m_pending.size());
            if (!appendBody(m_pending.left(n)))
                return false;
            m_pending.remove(0, n);
            m_left -= n;
            if (m_left > 0)
                return true;
            // A sized body is done once its length has come; bytes after it are dropped by end().
            if (m_stage == Stage::sizedBody) {
                succeed();
                return false;
            }
            m_stage = Stage::chunkDataEnd;
            break;
        }
        case Stage::bodyToClose: {
            // Until the close, every byte pending is body.
            const QByteArray bytes = std::exchange(m_pending, {});
            return appendBody(bytes);
        }
        case Stage::chunkSize:
        case Stage::chunkDataEnd:
        case Stage::trailers: {
            const qsizetype before = m_pending.size();
            const Stage stage = m_stage;
            if (!takeChunked())
                return false;
            if (m_stage == stage && m_pending.size() == before)
                return true; // a line still incomplete
            break;
        }
        case Stage::done:
            return false;
        }
    }
}

// The head ends at its first empty line. Qt and the browsers take a bare
// line feed for a line end too.
bool HttpExchange::takeHead()
{
    // Empty lines before the status line are ignored.
    qsizetype lead = 0;
    // Blank lines are skipped only before anything of this answer's first head has been counted or
    // scanned.
    while (m_headBytes == 0 && m_scanned == 0 && lead < m_pending.size()
           && (m_pending.at(lead) == '\r' || m_pending.at(lead) == '\n'))
        ++lead;
    if (lead > 0) {
        m_pending.remove(0, lead);
        if (m_pending.isEmpty())
            return true;
    }
    // The search resumes two bytes back, so a terminator split across reads is still found:
    // "…\n\r" then "\n".
    const qsizetype from = std::max<qsizetype>(0, m_scanned - 2);
    const qsizetype lf = m_pending.indexOf("\n\n", from);
    const qsizetype crlf = m_pending.indexOf("\n\r\n", from);
    qsizetype end = -1;
    // The earlier of the two terminators wins, and end points just past it.
    if (lf >= 0 && (crlf < 0 || lf < crlf))
        end = lf + 2;
    else if (crlf >= 0)
        end = crlf + 3;
    // An incomplete head counts too, so an endless one fails once past the limit. With 60000 bytes
    // counted and 6000 pending against 65536, it fails.
    const qint64 headSize = m_headBytes + (end < 0 ? m_pending.size() : end);
    if (headSize > m_limits.maxHeadBytes) {
        fail(Failure::headTooLarge);
        return false;
    }
    if (end < 0) {
        m_scanned = m_pending.size();
        return true;
    }
    const QByteArray head = m_pending.left(end);
    m_pending.remove(0, end);
    m_scanned = 0;
    // The count accumulates across interim answers and later takes in trailer lines.
    m_headBytes = headSize;

    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> words = lines.value(0).split(' ');
    bool numeric = false;
    const int status = words.value(1).toInt(&numeric);
    // "HTTP/1.1 200 OK" passes. "HTTP/2 200" and "HTTP/1.1 20 OK" are malformed.
    if (!words.value(0).startsWith("HTTP/1.") || words.value(1).size() != 3 || !numeric || status < 100) {
        fail(Failure::malformed);
        return false;
    }
    // Cleared so that an interim answer's headers do not carry into the final one.
    m_headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty())
            continue;
        // A line starting with a space or tab continues the previous header's value.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !m_headers.isEmpty()) {
            m_headers.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are dropped.
        if (colon <= 0)
            continue;
        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // An interim answer (100 Continue and the like): the real one follows.
    if (status < 200 && status != 101)
        return true;
    m_status = status;

    // These answers have no body whatever their headers say.
    if (m_method == "HEAD" || status == 101 || status == 204 || status == 304) {
        succeed();
        return false;
    }
    // Splitting an absent header yields one empty element, so last() is always valid. Chunked
    // counts only as the last coding, as in "gzip, chunked".
    const QList<QByteArray> codings = header("transfer-encoding").toLower().split(',');
    if (codings.last().trimmed() == "chunked") {
        m_stage = Stage::chunkSize;
        return true;
    }
    const QByteArray length = header("content-length");
    // Neither chunked nor sized: the body runs until the connection closes.
    if (length.isEmpty()) {
        m_stage = Stage::bodyToClose;
        return true;
    }
    bool valid = false;
    const qint64 announced = length.toLongLong(&valid);
    // A value that does not parse whole, such as "12, 12", is malformed.
    if (!valid || announced < 0) {
        fail(Failure::malformed);
        return false;
    }
    // Announced over the limit: dropped before a byte of it is read.
    if (announced > m_limits.maxBodyBytes) {
        fail(Failure::bodyTooLarge);
        return false;
    }
    if (announced == 0) {
        succeed();
        return false;
    }
    m_left = announced;
    m_stage = Stage::sizedBody;
    return true;
}

// One step of a chunked body: a size line, the line end after a chunk's
// data, or a trailer line.
bool HttpExchange::takeChunked()
{
    // A chunk's data must end in CRLF or a bare LF. An empty buffer or a lone "\r" waits for more
    // bytes.
    if (m_stage == Stage::chunkDataEnd) {
        if (m_pending.startsWith("\r\n"))
            m_pending.remove(0, 2);
        else if (m_pending.startsWith('\n'))
            m_pending.remove(0, 1);
        else if (m_pending.isEmpty() || m_pending == "\r")
            return true;
        else {
            fail(Failure::malformed);
            return false;
        }
        m_stage = Stage::chunkSize;
        return true;
    }
    const qsizetype lineEnd = m_pending.indexOf('\n');
    if (lineEnd < 0) {
        // An unfinished trailer line counts against the head limit; an unfinished size line counts
        // against maxChunkLine.
        const bool tooLong = m_stage == Stage::trailers ? m_headBytes + m_pending.size() > m_limits.maxHeadBytes
                                                        : m_pending.size() > maxChunkLine;
        if (tooLong) {
            fail(m_stage == Stage::trailers ? Failure::headTooLarge : Failure::malformed);
            return false;
        }
        return true;
    }
    QByteArray line = m_pending.left(lineEnd).trimmed();
    m_pending.remove(0, lineEnd + 1);
    if (m_stage == Stage::trailers) {
        // Trailer lines add to the head's bytes, so head and trailers share one limit.
        m_headBytes += lineEnd + 1;
        if (m_headBytes > m_limits.maxHeadBytes) {
            fail(Failure::headTooLarge);
            return false;
        }
        // The empty line after the trailers ends the answer.
        if (line.isEmpty()) {
            succeed();
            return false;
        }
        return true;
    }
    if (lineEnd + 1 > maxChunkLine) {
        fail(Failure::malformed);
        return false;
    }
    // Extensions after ';' are dropped: "1a;x=y" gives 26.
    const qsizetype extension = line.indexOf(';');
    if (extension >= 0)
        line = line.left(extension).trimmed();
    bool valid = false;
    const qint64 size = line.toLongLong(&valid, 16);
    // At most 15 hex digits, so the size always fits a qint64.
    if (!valid || size < 0 || line.size() > 15) {
        fail(Failure::malformed);
        return false;
    }
    if (size == 0) {
        m_stage = Stage::trailers;
        return true;
    }
    // A chunk that would pass the limit fails before any of its data is read.
    if (m_body.size() + size > m_limits.maxBodyBytes) {
        fail(Failure::bodyTooLarge);
        return false;
    }
    m_left = size;
    m_stage = Stage::chunkData;
    return true;
}

bool HttpExchange::appendBody(const QByteArray &bytes)
{
    // Checked before appending, so m_body never grows past maxBodyBytes.
    if (m_body.size() + bytes.size() > m_limits.maxBodyBytes) {
        fail(Failure::bodyTooLarge);
        return false;
    }
    m_body.append(bytes);
    return true;
}

void HttpExchange::succeed()
{
    m_failure = Failure::none;
    end();
}

void HttpExchange::fail(Failure failure, const QString &errorString)
{
    m_failure = failure;
    m_errorString = errorString;
    // A failed exchange never exposes a partial body or a status.
    m_body.clear();
    m_status = 0;
    end();
}

void HttpExchange::end()
{
    m_stage = Stage::done;
    m_finished = true;
    m_pending.clear();
    // Disconnected before abort(), so the abort's signals do not come back into onClosed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Emitted last, once the state is final, so a handler sees the exchange finished.
    Q_EMIT finished();
}
