#include "platform/SecretHandOver.h"

#include "platform/LocalFile.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far more than a password and a client secret take, and less than the
// smallest pipe buffer Linux gives, so that writing never waits for a reader.
constexpr qsizetype maxBytes = 4096;

// A pipe made by pipe(2) shows as "pipe:[inode]"; a named FIFO as its path,
// which someone else may have opened for writing too.
bool isAnonymousPipe(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return false;
    char target[64];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    return n > 0 && QByteArray(target, n).startsWith("pipe:[");
}

} // namespace

namespace SecretHandOver {

Offer::Offer(const QMap<QString, QString> &secrets)
{
    if (secrets.isEmpty())
        return;
    QJsonObject object;
    for (auto it = secrets.cbegin(); it != secrets.cend(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (payload.size() > maxBytes)
        return;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const bool written = ::fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0 && LocalFile::writeAll(fds[1], payload);
    ::close(fds[1]); // the child reads to the end of the pipe
    // The read end alone crosses into the child: it loses close-on-exec only
    // for the moment of the start.
    if (!written || ::fcntl(fds[0], F_SETFD, 0) != 0) {
        ::close(fds[0]);
        return;
    }
    m_descriptor = fds[0];
}

Offer::~Offer()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

QMap<QString, QString> receive()
{
    if (!qEnvironmentVariableIsSet(variable))
        return {};
    bool ok = false;
    const int fd = qEnvironmentVariable(variable).toInt(&ok);
    qunsetenv(variable);
    // The standard channels are never a hand-over.
    if (!ok || fd <= STDERR_FILENO || !isAnonymousPipe(fd))
        return {};
    // Nothing started from here on inherits it, and reading never waits.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    QByteArray payload;
    char chunk[1024];
    while (payload.size() <= maxBytes) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        payload.append(chunk, n);
    }
    ::close(fd);
    if (payload.size() > maxBytes)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    QMap<QString, QString> secrets;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            secrets.insert(it.key(), it.value().toString());
    }
    return secrets;
}

} // namespace SecretHandOver
