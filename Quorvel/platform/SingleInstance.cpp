#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

namespace {

// A hand-over is a QDataStream of one QStringList, preceded by its size; the
// running instance answers with one byte once it has taken the URLs.
constexpr quint32 maxMessageBytes = 1 << 20;
constexpr char acknowledgement = 'A';

QPointer<SingleInstance> &listening()
{
    static QPointer<SingleInstance> instance;
    return instance;
}

QByteArray encode(const QList<QUrl> &urls)
{
    QStringList texts;
    for (const QUrl &url : urls)
        texts.append(url.toString(QUrl::FullyEncoded));
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_4);
        out << texts;
    }
    QByteArray message;
    QDataStream header(&message, QIODevice::WriteOnly);
    header << quint32(payload.size());
    message.append(payload);
    return message;
}

} // namespace

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_path(socketPath)
{
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::defaultSocketPath()
{
    // The runtime folder belongs to the user alone (Qt creates a private one
    // when the session has none), so the socket is per user. Its name follows
    // the settings folder: a launch with other settings (a second profile, the
    // demo) is a program of its own, not a file handed to the one already open.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QByteArray profile =
        QCryptographicHash::hash(QDir::cleanPath(config).toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return dir + QStringLiteral("/quorvel-") + QString::fromLatin1(profile) + QStringLiteral(".socket");
}

SingleInstance *SingleInstance::current()
{
    return listening();
}

SingleInstance::Role SingleInstance::start(const QList<QUrl> &urls, int timeoutMs)
{
    // Two launches at the same moment must not both decide to listen.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(timeoutMs);
    lock.tryLock(timeoutMs);

    if (forward(urls, timeoutMs))
        return Role::forwarded;
    // Nobody answered: whatever socket file is there was left by an instance
    // that ended without removing it.
    if (listen())
        return Role::primary;
    return Role::failed;
}

bool SingleInstance::forward(const QList<QUrl> &urls, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(qMin(timeoutMs, 1000)))
        return false;
    socket.write(encode(urls));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == acknowledgement;
}

bool SingleInstance::listen()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QLocalServer::removeServer(m_path);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_path)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    listening() = this;
    return true;
}

void SingleInstance::release()
{
    if (!m_server)
        return;
    m_server->close(); // also removes the socket file
    delete m_server;
    m_server = nullptr;
    if (listening() == this)
        listening() = nullptr;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (socket->property("quorvelDone").toBool())
        return;
    if (socket->bytesAvailable() < qint64(sizeof(quint32)))
        return;
    quint32 size = 0;
    {
        QDataStream header(socket->peek(sizeof(quint32)));
        header >> size;
    }
    if (size > maxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(sizeof(quint32) + size))
        return;
    socket->read(sizeof(quint32));
    const QByteArray payload = socket->read(size);
    socket->setProperty("quorvelDone", true);

    QStringList texts;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_4);
    in >> texts;
    if (in.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    QList<QUrl> urls;
    for (const QString &text : std::as_const(texts)) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid())
            urls.append(url);
    }
    socket->write(&acknowledgement, 1);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT urlsReceived(urls);
}

QList<QUrl> SingleInstance::urlsFromArguments(const QStringList &arguments, const QString &workingDir)
{
    QList<QUrl> urls;
    const QDir base(workingDir);
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        // "scheme:" with a scheme of two letters or more, and no existing file of
        // that name: an address (a web page, a sign-in redirect, a file: URL).
        const QUrl asUrl(argument, QUrl::StrictMode);
        const bool looksLikeUrl = asUrl.isValid() && asUrl.scheme().size() > 1 && !argument.startsWith(u'/')
                                  && !QFileInfo::exists(base.absoluteFilePath(argument));
        if (looksLikeUrl)
            urls.append(asUrl);
        else
            urls.append(QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument))));
    }
    return urls;
}
