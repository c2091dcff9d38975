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

#include <sys/stat.h>
#include <unistd.h>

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

QString SingleInstance::folderProblem(const QString &folder)
{
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be read").arg(folder);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 is a link").arg(folder);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("other users may write in %1").arg(folder);
    return {};
}

QString SingleInstance::privateFolder(QString *problem)
{
    // Another user who can write where the socket goes can listen there
    // first: the files of every later launch would go to them, and the
    // launch would end without a window. So the socket lives only in a
    // folder of ours that nobody else may write into: the session's runtime
    // folder, else one we make for ourselves in the temporary folder, else
    // nowhere.
    QStringList refused;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        refused.append(QStringLiteral("XDG_RUNTIME_DIR is not set"));
    } else if (!QDir::isAbsolutePath(runtime)) {
        refused.append(QStringLiteral("XDG_RUNTIME_DIR is not an absolute path"));
    } else if (const QString why = folderProblem(runtime); !why.isEmpty()) {
        refused.append(why);
    } else {
        return QDir::cleanPath(runtime);
    }

    // Made by us with mode 0700; found there, it must be ours and private
    // already: what another user could put in it before is not trusted.
    const QString own = QDir::tempPath() + QStringLiteral("/quorvel-%1").arg(::geteuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    QString why = folderProblem(own);
    if (why.isEmpty()) {
        struct stat st;
        if (::lstat(QFile::encodeName(own).constData(), &st) == 0 && (st.st_mode & 077) != 0)
            why = QStringLiteral("%1 is open to other users").arg(own);
    }
    if (why.isEmpty())
        return own;
    refused.append(why);
    if (problem)
        *problem = QStringLiteral("no private folder for the socket (%1)").arg(refused.join(QStringLiteral("; ")));
    return {};
}

QString SingleInstance::defaultSocketPath()
{
    // Per user (the folder is the user's alone), and named after the settings
    // folder: a launch with other settings (a second profile, the demo) is a
    // program of its own, not a file handed to the one already open.
    const QString dir = privateFolder();
    if (dir.isEmpty())
        return {};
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
    if (m_path.isEmpty()) {
        privateFolder(&m_problem);
        return Role::failed;
    }
    // Neither the hand-over nor the lock file goes into a folder that other
    // users may write into: whoever listens there would receive the files.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    if (const QString why = folderProblem(folder); !why.isEmpty()) {
        m_problem = QStringLiteral("the socket's folder is not private: %1").arg(why);
        return Role::failed;
    }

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
    m_problem = QStringLiteral("cannot listen on %1").arg(m_path);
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
    // start() has made and checked the folder.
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
