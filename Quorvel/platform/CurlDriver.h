#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <curl/curl.h>

class QSocketNotifier;

// The program's one libcurl multi handle, driven by the Qt event loop of the
// thread that first uses it (the main thread): a socket notifier per socket
// curl watches and one single-shot timer for curl's own time-outs. Transfers
// added here share its connections (kept between requests, HTTP/2 streams
// multiplexed on one), its name cache and its TLS sessions.
//
// Nothing here blocks: curl is only ever entered from the event loop, and it
// calls back only to say which sockets and when to wake it.
class CurlDriver : public QObject
{
    Q_OBJECT

public:
    // Told once, from the event loop, that its transfer ended.
    class Client
    {
    public:
        virtual void transferEnded(CURLcode result) = 0;

    protected:
        ~Client() = default;
    };

    static CurlDriver &instance();

    // Starts `easy` at once (its connection made or taken, its request on
    // its way as far as the sockets allow); `client` is told when it ends,
    // from the event loop, unless it is removed first. False when curl
    // would not take it.
    bool add(CURL *easy, Client *client);
    // Ends `easy` at once, without telling its client.
    void remove(CURL *easy);

    // For the easy handles' CURLOPT_SHARE: TLS sessions and resolved names.
    CURLSH *share() const { return m_share; }

    // Makes the easy handle's sockets through the driver, which keeps count
    // of them for peerHasClosed().
    void trackSockets(CURL *easy);
    // Whether the other end of this process's connection from `localPort`
    // to `peerIp`:`peerPort` has closed it or is closing it (or it failed).
    // Over TLS curl takes a kept connection whose server closed it while
    // idle for a live one: the server's closing alert waits unread in it.
    // On an HTTP/1 connection left idle after a whole answer, anything the
    // server sent since is its closing (that alert, or a last answer such as
    // 408), even before its FIN.
    bool peerHasClosed(const char *peerIp, long peerPort, long localPort) const;
    // The request goes into that connection now: it is no longer idle.
    void connectionTaken(const char *peerIp, long peerPort, long localPort);

private:
    CurlDriver();
    ~CurlDriver() override;

    struct Watch;
    static int onSocketChange(CURL *easy, curl_socket_t socket, int what, void *self, void *watch);
    static int onTimerChange(CURLM *multi, long timeoutMs, void *self);
    static curl_socket_t openSocket(void *self, curlsocktype purpose, curl_sockaddr *address);
    static int closeSocket(void *self, curl_socket_t socket);
    void act(curl_socket_t socket, int events);
    void collectEnded();
    // The socket of this process's connection from `localPort` to
    // `peerIp`:`peerPort`, or -1.
    curl_socket_t socketOf(const char *peerIp, long peerPort, long localPort) const;
    // After a whole answer on HTTP/1, whose connection curl keeps: nothing
    // more is due on it until the next request.
    void noteIdle(CURL *easy);

    // Within curl_multi_socket_action: curl may not be entered again.
    bool m_acting = false;
    CURLM *m_multi = nullptr;
    CURLSH *m_share = nullptr;
    QTimer m_timer;
    QHash<curl_socket_t, Watch *> m_watches;
    QHash<CURL *, Client *> m_clients;
    QSet<curl_socket_t> m_sockets;
    // Kept HTTP/1 connections with no request in them.
    QSet<curl_socket_t> m_idleHttp1;
};
