/*
 * All transfers run on one curl multi handle, driven by Qt. curl's socket callback creates,
 * enables or disables a read and a write QSocketNotifier per socket, and its timer callback arms
 * one single-shot QTimer. Both paths end in act(), which enters curl and then hands each finished
 * transfer's result to the Client registered by add(). On handles given trackSockets(), socket
 * creation and closing go through the driver, which keeps the open sockets and, after each whole
 * HTTP/1 answer, the connections left idle, so that peerHasClosed() can poll one found by its two
 * ends.
 */
#include "platform/CurlDriver.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

// Both notifiers stay null until curl first asks for that direction. After that they are only
// enabled or disabled until curl drops the socket.
struct CurlDriver::Watch {
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

namespace {

// It is disabled now but deleted later. This runs inside curl_multi_socket_action, which may
// itself have been entered from this notifier's activated signal.
void retire(QSocketNotifier *notifier)
{
    if (!notifier)
        return;
    // Unregistered at once: curl may close the socket and the system hand its
    // number to the next one before the notifier goes.
    notifier->setEnabled(false);
    notifier->deleteLater();
}

} // namespace

CurlDriver &CurlDriver::instance()
{
    // Never destroyed: transfers may still be running when static objects go,
    // and curl's connections end with the process.
    static CurlDriver *driver = new CurlDriver;
    return *driver;
}

CurlDriver::CurlDriver()
{
    // The global init has to come before any other curl call. The once flag keeps it to one call
    // per process.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // These are shared by every easy handle that sets CURLOPT_SHARE to share(), so a repeated host
    // skips its name lookup and can resume its TLS session.
    m_share = curl_share_init();
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);

    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlDriver::onSocketChange);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlDriver::onTimerChange);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);

    m_timer.setSingleShot(true);
    // Each time-out lets curl handle its expired timers: CURL_SOCKET_TIMEOUT with no socket
    // events.
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlDriver::~CurlDriver()
{
    // Transfers still registered are taken out without telling their clients. The notifiers are
    // children of the driver and go with it; only the Watch records are deleted here.
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        curl_multi_remove_handle(m_multi, it.key());
    curl_multi_cleanup(m_multi);
    curl_share_cleanup(m_share);
    qDeleteAll(m_watches);
}

bool CurlDriver::add(CURL *easy, Client *client)
{
    // When curl refuses the handle, the client is never registered and so never told anything.
    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK)
        return false;
    m_clients.insert(easy, client);
    // Now rather than on curl's zero time-out: that waits behind whatever the
    // event loop holds already (a layout, a repaint of the window), while the
    // request could be on its way.
    if (!m_acting)
        act(CURL_SOCKET_TIMEOUT, 0);
    return true;
}

void CurlDriver::remove(CURL *easy)
{
    // For a handle already collected as ended, or never added, this does nothing.
    if (m_clients.remove(easy))
        curl_multi_remove_handle(m_multi, easy);
}

void CurlDriver::trackSockets(CURL *easy)
{
    // These options are read when curl opens a socket, so they belong on the handle before add()
    // starts it.
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlDriver::openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlDriver::closeSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

curl_socket_t CurlDriver::openSocket(void *self, curlsocktype, curl_sockaddr *address)
{
    // SOCK_CLOEXEC keeps the connection out of any program this process starts afterwards.
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    static_cast<CurlDriver *>(self)->m_sockets.insert(fd);
    return fd;
}

int CurlDriver::closeSocket(void *self, curl_socket_t socket)
{
    auto *driver = static_cast<CurlDriver *>(self);
    // The number leaves both sets before it is closed. The system may hand the same number to the
    // next socket, which would otherwise inherit a stale idle mark.
    driver->m_sockets.remove(socket);
    driver->m_idleHttp1.remove(socket);
    return ::close(socket);
}

namespace {

// The address and port of one end of a connected socket.
bool endOf(int fd, bool peer, char (&ip)[INET6_ADDRSTRLEN], long &port)
{
    // sockaddr_storage holds either family. An address of any other family, or a failed call,
    // leaves the socket unmatched.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *a = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? ::getpeername(fd, a, &length) : ::getsockname(fd, a, &length)) != 0)
        return false;
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        port = ntohs(v4->sin_port);
        return ::inet_ntop(AF_INET, &v4->sin_addr, ip, sizeof ip) != nullptr;
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        port = ntohs(v6->sin6_port);
        return ::inet_ntop(AF_INET6, &v6->sin6_addr, ip, sizeof ip) != nullptr;
    }
    return false;
}

} // namespace

curl_socket_t CurlDriver::socketOf(const char *peerIp, long peerPort, long localPort) const
{
    if (!peerIp)
        return CURL_SOCKET_BAD;
    // This is a linear scan that asks the system for both ends of each tracked socket. Sockets
    // made without trackSockets() are not in m_sockets and are never found.
    for (const curl_socket_t fd : m_sockets) {
        char ip[INET6_ADDRSTRLEN] = {};
        long port = 0;
        if (!endOf(fd, false, ip, port) || port != localPort)
            continue;
        // The peer address is compared as text, so peerIp has to be in the form inet_ntop prints,
        // which is the form curl reports for CURLINFO_PRIMARY_IP.
        if (!endOf(fd, true, ip, port) || port != peerPort || std::strcmp(ip, peerIp) != 0)
            continue;
        return fd;
    }
    return CURL_SOCKET_BAD;
}

bool CurlDriver::peerHasClosed(const char *peerIp, long peerPort, long localPort) const
{
    const curl_socket_t fd = socketOf(peerIp, peerPort, localPort);
    if (fd == CURL_SOCKET_BAD)
        return false;
    // HTTP/2 servers do send on an idle connection (pings, settings): there
    // only the end of the stream tells.
    const short closing = m_idleHttp1.contains(fd) ? POLLIN : 0;
    pollfd watched{fd, short(POLLRDHUP | closing), 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | closing));
}

void CurlDriver::connectionTaken(const char *peerIp, long peerPort, long localPort)
{
    // A connection that is not found gives CURL_SOCKET_BAD, which is never in the set, so nothing
    // changes.
    m_idleHttp1.remove(socketOf(peerIp, peerPort, localPort));
}

void CurlDriver::noteIdle(CURL *easy)
{
    // Only HTTP/1.0 and HTTP/1.1 answers mark a connection idle. An HTTP/2 one, or a version curl
    // cannot report, leaves it unmarked.
    long version = 0;
    if (curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) != CURLE_OK
        || (version != CURL_HTTP_VERSION_1_0 && version != CURL_HTTP_VERSION_1_1))
        return;
    char *peerIp = nullptr;
    long peerPort = 0;
    long localPort = 0;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &peerIp);
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &peerPort);
    curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort);
    // A connection curl closed after the answer is gone from m_sockets already.
    const curl_socket_t fd = socketOf(peerIp, peerPort, localPort);
    if (fd != CURL_SOCKET_BAD)
        m_idleHttp1.insert(fd);
}

int CurlDriver::onSocketChange(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *driver = static_cast<CurlDriver *>(self);
    Watch *watch = driver->m_watches.value(socket);
    // Once curl drops a socket, its record and notifiers go, and a later use of the same number
    // starts afresh.
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            retire(watch->read);
            retire(watch->write);
            delete watch;
            driver->m_watches.remove(socket);
        }
        return 0;
    }
    if (!watch) {
        watch = new Watch;
        driver->m_watches.insert(socket, watch);
    }
    // Each notifier remembers its socket and its curl event, so activation calls act() with that
    // socket and CURL_CSELECT_IN or CURL_CSELECT_OUT. For example, CURL_POLL_OUT enables the write
    // notifier and disables an existing read one.
    const auto want = [driver, socket](QSocketNotifier *&notifier, QSocketNotifier::Type type, bool on, int event) {
        if (!on) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(qintptr(socket), type, driver);
            connect(notifier, &QSocketNotifier::activated, driver,
                    [driver, socket, event] { driver->act(socket, event); });
        }
        notifier->setEnabled(true);
    };
    want(watch->read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT, CURL_CSELECT_IN);
    want(watch->write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT, CURL_CSELECT_OUT);
    return 0;
}

int CurlDriver::onTimerChange(CURLM *, long timeoutMs, void *self)
{
    auto *driver = static_cast<CurlDriver *>(self);
    // A negative time-out is curl's request to cancel its timer.
    if (timeoutMs < 0)
        driver->m_timer.stop();
    else
        // Zero too goes through the event loop: curl may not be entered
        // again from within its own call.
        driver->m_timer.start(int(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void CurlDriver::act(curl_socket_t socket, int events)
{
    int running = 0;
    // The flag is cleared before collectEnded(), so a client that calls add() from transferEnded()
    // gets its request started at once.
    m_acting = true;
    curl_multi_socket_action(m_multi, socket, events, &running);
    m_acting = false;
    collectEnded();
}

void CurlDriver::collectEnded()
{
    int left = 0;
    // All finished transfers waiting in curl are drained, not just one.
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode result = message->data.result;
        // The client is taken out before it is told, so remove() from within transferEnded() finds
        // nothing to do. The idle mark is set before the client, told last, can start another
        // request on that connection.
        Client *client = m_clients.take(easy);
        if (result == CURLE_OK)
            noteIdle(easy);
        curl_multi_remove_handle(m_multi, easy);
        if (client)
            client->transferEnded(result);
    }
}
