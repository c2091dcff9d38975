#include "platform/RedirectListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

const QString receivedText = QStringLiteral("Quorvel a reçu la réponse de Google. Vous pouvez fermer cette page.");
const QString wrongStateText = QStringLiteral(
    "Cette réponse ne correspond pas à la demande de connexion en cours dans Quorvel : elle a été ignorée. "
    "Pour vous connecter, revenez à Quorvel et lancez de nouveau la connexion Google.");
const QString notHereText =
    QStringLiteral("Cette adresse ne sert qu'à recevoir la réponse de Google pour Quorvel.");

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Error";
    }
}

// Where the request's head ends, the blank line included; -1 while it goes
// on. The search starts at `from`: no blank line begins before it.
qsizetype headEnd(const QByteArray &buffer, qsizetype from)
{
    const qsizetype crlf = buffer.indexOf("\r\n\r\n", from);
    const qsizetype lf = buffer.indexOf("\n\n", from);
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    return lf >= 0 ? lf + 2 : -1;
}

} // namespace

RedirectListener::RedirectListener(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &RedirectListener::accept);
}

RedirectListener::~RedirectListener() = default;

bool RedirectListener::listen()
{
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

void RedirectListener::close()
{
    m_server->close();
    const QList<QTcpSocket *> waiting = m_waiting.keys();
    for (QTcpSocket *socket : waiting)
        drop(socket);
}

QString RedirectListener::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server->serverPort());
}

void RedirectListener::setExpectedState(const QByteArray &state)
{
    m_expectedState = state;
}

qint64 RedirectListener::bufferedBytes() const
{
    qint64 total = 0;
    for (const Partial &request : m_waiting)
        total += request.bytes.size();
    for (const QTcpSocket *socket : m_sockets)
        total += socket->bytesAvailable();
    return total;
}

QByteArray RedirectListener::page(int status, const QString &text)
{
    const QByteArray body = "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Quorvel</title>"
                            "</head><body><p>"
                            + text.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status)
           + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n" + body;
}

void RedirectListener::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_sockets.size() >= m_limits.maxConnections) {
            // Room for the newcomer: the browser sends its request as soon as
            // it is connected, so the connection that has waited longest
            // without a whole request is the one to go.
            QTcpSocket *oldest = m_sockets.first();
            for (QTcpSocket *candidate : std::as_const(m_sockets)) {
                if (m_waiting.contains(candidate)) {
                    oldest = candidate;
                    break;
                }
            }
            drop(oldest);
        }
        m_sockets.append(socket);
        m_waiting.insert(socket, Partial());
        // Qt itself keeps no more than one request's worth either.
        socket->setReadBufferSize(m_limits.maxRequestBytes + 1);
        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { drop(socket); });
        deadline->start(m_limits.requestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void RedirectListener::readFrom(QTcpSocket *socket)
{
    const auto it = m_waiting.find(socket);
    if (it == m_waiting.end()) {
        socket->readAll(); // answered already: whatever else comes is not kept
        return;
    }
    Partial &request = *it;
    QByteArray &buffer = request.bytes;
    buffer += socket->read(m_limits.maxRequestBytes + 1 - buffer.size());
    // Only the new bytes are looked through, and the last three before them,
    // where a blank line cut between two reads begins: searching the whole
    // head again at every read would let a client that sends a byte at a time
    // cost the listener time in the square of its size.
    const qsizetype from = qMax<qsizetype>(0, request.searched - 3);
    m_bytesSearched += buffer.size() - from;
    const qsizetype end = headEnd(buffer, from);
    request.searched = buffer.size();
    if (end < 0 || end > m_limits.maxRequestBytes) {
        // A request larger than any redirect is cut off, and what it sent
        // is let go at once.
        if (buffer.size() > m_limits.maxRequestBytes)
            drop(socket);
        return;
    }
    const QByteArray head = buffer.left(end);
    m_waiting.erase(it);
    respond(socket, head);
}

void RedirectListener::respond(QTcpSocket *socket, const QByteArray &head)
{
    const qsizetype lineEnd = head.indexOf('\n');
    const QByteArray line = head.left(lineEnd).trimmed();
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !parts.at(1).startsWith('/') || !parts.at(2).startsWith("HTTP/"))
        return reply(socket, 400, notHereText);
    if (parts.at(0) != "GET")
        return reply(socket, 405, notHereText);
    const QByteArray &target = parts.at(1);
    const qsizetype mark = target.indexOf('?');
    if (target.left(mark) != "/")
        return reply(socket, 404, notHereText);

    QVariantMap values;
    const QUrlQuery query(QString::fromUtf8(mark < 0 ? QByteArray() : target.mid(mark + 1)));
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
        values.insert(name, value);
    // A redirect without this sign-in's state was not asked for here (forged,
    // or left from an earlier sign-in): it must not end the wait.
    const QString state = values.value(QStringLiteral("state")).toString();
    if (m_expectedState.isEmpty() || state != QString::fromLatin1(m_expectedState))
        return reply(socket, 400, wrongStateText);
    reply(socket, 200, receivedText);
    if (!m_answered) {
        m_answered = true;
        Q_EMIT answered(values); // last: the receiver may close the listener
    }
}

void RedirectListener::reply(QTcpSocket *socket, int status, const QString &text)
{
    socket->write(page(status, text));
    socket->flush();
    socket->disconnectFromHost();
}

void RedirectListener::drop(QTcpSocket *socket)
{
    if (!m_sockets.removeOne(socket))
        return;
    m_waiting.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
