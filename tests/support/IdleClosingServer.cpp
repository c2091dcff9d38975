#include "IdleClosingServer.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QByteArray okAnswer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
                            "{\"ok\":true}";

QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// One exchange with the plain HTTP server behind: the request as it came,
// its answer whole (the stand-in service's carry a Content-Length). Given up
// when the server stops: the stand-in service answers from the test's event
// loop, which is then waiting for this thread.
QByteArray relay(const QUrl &backend, const QByteArray &request, const std::atomic<bool> &stopping)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(backend.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && writeAll(fd, request)) {
        char chunk[16384];
        for (;;) {
            const qsizetype end = answer.indexOf("\r\n\r\n");
            if (end >= 0 && answer.size() >= end + 4 + headerValue(answer.left(end), "content-length").toLongLong())
                break;
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, 100) == 0) {
                if (!stopping)
                    continue;
                answer.clear();
                break;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                answer.clear();
                break;
            }
            answer.append(chunk, n);
        }
    }
    ::close(fd);
    return answer;
}

} // namespace

struct IdleClosingServer::State {
    Closing closing;
    int idleMs;
    QUrl backend;
    SSL_CTX *context = nullptr;
    int listener = -1;
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable QMutex mutex;
    std::vector<std::thread> workers;
    QList<int> openSockets;
    QList<Request> requests;
    // Per connection: since when it has waited for bytes that have not come
    // (a wait that ended empty-handed); absent once it has ended.
    QHash<int, std::chrono::steady_clock::time_point> quietSince;
    int connections = 0;
    int idleCloses = 0;
    int open = 0;
    qint64 bytesSent = 0;

    // Adds what `ssl` has written to its socket since `counted` to
    // bytesSent; the caller holds the mutex.
    void countSent(SSL *ssl, quint64 &counted)
    {
        const quint64 written = BIO_number_written(SSL_get_wbio(ssl));
        bytesSent += qint64(written - counted);
        counted = written;
    }

    void accept();
    void serve(int fd, int number);
    // Carries one request out, and answers it unless the connection is
    // closed; whether the answer went out whole.
    bool handle(SSL *ssl, int number, bool closed, const QByteArray &head, const QByteArray &body);
};

IdleClosingServer::IdleClosingServer(Closing closing, int idleMs, QUrl backend)
    : m_state(std::make_shared<State>())
{
    State &s = *m_state;
    s.closing = closing;
    s.idleMs = idleMs;
    s.backend = std::move(backend);
    s.context = SSL_CTX_new(TLS_server_method());
    const QByteArray certificate = QUORVEL_TEST_DATA "/tls/server.pem";
    const QByteArray key = QUORVEL_TEST_DATA "/tls/server.key";
    if (!s.context || SSL_CTX_use_certificate_chain_file(s.context, certificate.constData()) != 1
        || SSL_CTX_use_PrivateKey_file(s.context, key.constData(), SSL_FILETYPE_PEM) != 1)
        qFatal("the test server's certificate or key cannot be loaded");
    if (closing == Closing::atHandshake) {
        // TLS 1.3's client, and a resumed TLS 1.2 one, end their handshake
        // before the server's last bytes: their request could leave before
        // the FIN that follows them.
        SSL_CTX_set_max_proto_version(s.context, TLS1_2_VERSION);
        SSL_CTX_set_session_cache_mode(s.context, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(s.context, SSL_OP_NO_TICKET);
    }

    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s.listener < 0 || ::bind(s.listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(s.listener, 16) != 0
        || ::getsockname(s.listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    s.port = ntohs(address.sin_port);
    s.acceptor = std::thread([state = m_state] { state->accept(); });
}

IdleClosingServer::~IdleClosingServer()
{
    State &s = *m_state;
    s.stopping = true;
    if (s.listener >= 0)
        ::shutdown(s.listener, SHUT_RDWR);
    if (s.acceptor.joinable())
        s.acceptor.join();
    std::vector<std::thread> workers;
    {
        QMutexLocker lock(&s.mutex);
        // Wakes every worker from its wait; each closes its own socket.
        for (const int fd : std::as_const(s.openSockets))
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(s.workers);
    }
    for (std::thread &t : workers)
        t.join();
    if (s.listener >= 0)
        ::close(s.listener);
    SSL_CTX_free(s.context);
}

void IdleClosingServer::State::accept()
{
    while (!stopping) {
        pollfd watched{listener, POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0)
            continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        QMutexLocker lock(&mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        const int number = ++connections;
        quietSince.insert(number, {});
        openSockets.append(fd);
        ++open;
        workers.emplace_back([this, fd, number] { serve(fd, number); });
    }
}

namespace {

// Holds what the server sends from the client's Finished on (its own last
// handshake bytes) until the FIN, which then leaves in the same segment.
void corkAtClientFinished(int writing, int, int contentType, const void *message, size_t length, SSL *ssl, void *)
{
    if (!writing && contentType == SSL3_RT_HANDSHAKE && length > 0
        && static_cast<const unsigned char *>(message)[0] == SSL3_MT_FINISHED) {
        const int on = 1;
        ::setsockopt(SSL_get_fd(ssl), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
}

} // namespace

void IdleClosingServer::State::serve(int fd, int number)
{
    // OpenSSL writes with write(): to a connection the client has closed
    // (mid-handshake, as a client out of time does), that would end the
    // whole test program. Blocked on this thread, the write fails instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL *ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (closing == Closing::atHandshake)
        SSL_set_msg_callback(ssl, &corkAtClientFinished);
    bool closed = false; // the closing alert is sent
    quint64 counted = 0; // bytes written to the socket, as bytesSent has them
    if (SSL_accept(ssl) == 1) {
        {
            QMutexLocker lock(&mutex);
            countSent(ssl, counted);
        }
        if (closing == Closing::atHandshake) {
            SSL_shutdown(ssl);
            ::shutdown(fd, SHUT_WR);
            closed = true;
            QMutexLocker lock(&mutex);
            countSent(ssl, counted);
            ++idleCloses;
            --open;
        }
        QByteArray buffer;
        char chunk[16384];
        // When the last answer went out whole. A connection is idle only
        // from then on: before its first request, a client slowed by load or
        // the sanitizers may take its time to send it, and a close then
        // would only make it open another connection, rightly.
        std::optional<std::chrono::steady_clock::time_point> answeredAt;
        while (!stopping) {
            if (!SSL_has_pending(ssl)) {
                // Waits in short steps, each one that ends empty-handed
                // noted for hasReadAllSentBefore(); the idle time counts
                // only with an answer out and nothing begun since.
                const bool idling = !closed && buffer.isEmpty() && answeredAt;
                const auto waitFrom = std::chrono::steady_clock::now();
                qint64 leftMs = 100;
                if (idling) {
                    const auto idleFor = std::chrono::duration_cast<std::chrono::milliseconds>(waitFrom - *answeredAt);
                    leftMs = std::clamp<qint64>(idleMs - idleFor.count(), 0, 100);
                }
                pollfd watched{fd, POLLIN, 0};
                const int ready = ::poll(&watched, 1, int(leftMs));
                if (ready < 0)
                    break;
                if (ready == 0) {
                    {
                        QMutexLocker lock(&mutex);
                        quietSince.insert(number, waitFrom);
                    }
                    if (!idling || std::chrono::steady_clock::now() - *answeredAt < std::chrono::milliseconds(idleMs))
                        continue;
                    SSL_shutdown(ssl);
                    closed = true;
                    if (closing != Closing::alertOnly)
                        ::shutdown(fd, closing == Closing::bothWays ? SHUT_RDWR : SHUT_WR);
                    {
                        // Counted once the client can see it.
                        QMutexLocker lock(&mutex);
                        countSent(ssl, counted);
                        ++idleCloses;
                        --open;
                    }
                    if (closing == Closing::bothWays)
                        break;
                    continue;
                }
            }
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, n);
            for (;;) {
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    break;
                const QByteArray head = buffer.left(end);
                const qsizetype length = headerValue(head, "content-length").toLongLong();
                if (buffer.size() < end + 4 + length)
                    break;
                const QByteArray body = buffer.mid(end + 4, length);
                buffer.remove(0, end + 4 + length);
                const bool answered = handle(ssl, number, closed, head, body);
                {
                    QMutexLocker lock(&mutex);
                    countSent(ssl, counted);
                }
                if (answered)
                    answeredAt = std::chrono::steady_clock::now();
            }
        }
    }
    SSL_free(ssl);
    QMutexLocker lock(&mutex);
    quietSince.remove(number);
    openSockets.removeOne(fd);
    if (!closed)
        --open;
    ::close(fd);
}

bool IdleClosingServer::State::handle(SSL *ssl, int number, bool closed, const QByteArray &head,
                                      const QByteArray &body)
{
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    // Carried out whether or not it can be answered.
    const QByteArray answer = backend.isEmpty() ? okAnswer : relay(backend, head + "\r\n\r\n" + body, stopping);
    // Listed before the first byte of its answer leaves: the test reads the
    // list as soon as its client has the answer, from another thread.
    qsizetype index = 0;
    {
        QMutexLocker lock(&mutex);
        index = requests.size();
        requests.append(Request{words.value(0), words.value(1), body, number, closed, false});
    }
    if (closed || answer.isEmpty())
        return false;
    // Known only once written; the connection waits for its next request
    // only after this, which hasReadAllSentBefore() tells.
    const bool answered = SSL_write(ssl, answer.constData(), int(answer.size())) == int(answer.size());
    QMutexLocker lock(&mutex);
    requests[index].answered = answered;
    return answered;
}

bool IdleClosingServer::listening() const
{
    return m_state->port != 0;
}

quint16 IdleClosingServer::port() const
{
    return m_state->port;
}

QUrl IdleClosingServer::baseUrl() const
{
    return QUrl(QStringLiteral("https://localhost:%1").arg(m_state->port));
}

QList<IdleClosingServer::Request> IdleClosingServer::requests() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->requests;
}

int IdleClosingServer::carriedOut(const QByteArray &method, const QByteArray &path) const
{
    QMutexLocker lock(&m_state->mutex);
    int count = 0;
    for (const Request &r : std::as_const(m_state->requests)) {
        if (r.method == method && r.path.endsWith(path))
            ++count;
    }
    return count;
}

int IdleClosingServer::connections() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->connections;
}

int IdleClosingServer::idleCloses() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->idleCloses;
}

qint64 IdleClosingServer::bytesSent() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->bytesSent;
}

int IdleClosingServer::openConnections() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->open;
}

bool IdleClosingServer::hasReadAllSentBefore(std::chrono::steady_clock::time_point moment) const
{
    QMutexLocker lock(&m_state->mutex);
    for (const auto &since : std::as_const(m_state->quietSince)) {
        if (since < moment)
            return false;
    }
    return true;
}
