#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <optional>

// A relay on 127.0.0.1 in front of an HTTP server (the stand-in service)
// that loses chosen answers after the server has carried the request out:
// the write is applied, and the client does not learn it. It can also lose
// a request on its way (drop): the server never sees it, and the client
// learns no more than when its answer is lost.
//
//   FaultProxy &proxy = fixture.faults();   // clients made afterwards go through it
//   proxy.breakNext("POST", u"/sprint/"_s, FaultProxy::Fault::reset);
//
// Requests are relayed one at a time per connection, each connection to the
// client with a connection of its own to the server; answers must carry a
// Content-Length (the stand-in service's do).
class FaultProxy : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        reset,       // the connection is reset once the request has been carried out
        close,       // the connection is closed, without an answer, once the request has been carried out
        closeLate,   // the same, closeLateMs after the request was carried out
        slow,        // the server's answer, whole, slowMs after the request was carried out
        serverError, // a 500 instead of the server's answer
        cutOff,      // the status line, the headers and half the body, then the connection closes
        garbled,     // a 200 whose body is not JSON
        hang,        // nothing comes back, the connection stays open
        trickle,     // a status line and a long body announced, sent one byte at a time, forever
        flood,       // a 200 announcing 400 MB, sent as fast as the client reads (64 KB per 5 ms at most)
        floodUnannounced, // a 200 without length, sent the same way, forever
        drop,        // the request is not relayed: the connection is reset once it has come whole
    };
    Q_ENUM(Fault) // a column type of test tables, printed by name


    explicit FaultProxy(const QUrl &server, QObject *parent = nullptr);
    ~FaultProxy() override;

    bool listen();
    QUrl baseUrl() const;

    // The next `count` requests with this method whose path ends with `path`,
    // after `after` such requests relayed untouched, are relayed to the
    // server, and their answers replaced by the fault.
    void breakNext(const QByteArray &method, const QString &path, Fault fault, int count = 1, int after = 0);
    // Faults set and not used yet.
    int faultsLeft() const;
    // Requests with this method whose path ends with `path` relayed to the
    // server so far; a dropped one is not.
    int relayed(const QByteArray &method, const QString &path) const;
    // Client connections accepted so far.
    int connections() const { return m_connections; }
    // From now on no connection is accepted: the system refuses them. Those
    // open are closed, as a server that stops closes them.
    void refuseConnections();
    // How long closeLate holds a lost answer before closing.
    void setCloseLateMs(int ms) { m_closeLateMs = ms; }
    // How long slow holds an answer before relaying it.
    void setSlowMs(int ms) { m_slowMs = ms; }
    // Bytes of endless answers (trickle, flood) handed to the system so far.
    qint64 fed() const { return m_fed; }

private:
    class Link;
    struct Rule {
        QByteArray method;
        QString path;
        Fault fault;
        int remaining;
        int passing; // matching requests still to let through first
    };
    struct Seen {
        QByteArray method;
        QString path;
    };

    void onNewConnection();
    // The fault for a request, used up; nothing when it is relayed untouched.
    std::optional<Fault> takeFault(const QByteArray &method, const QString &path);

    QTcpServer m_server;
    QUrl m_target;
    QList<Rule> m_rules;
    QList<Seen> m_seen;
    qint64 m_fed = 0;
    int m_connections = 0;
    int m_closeLateMs = 1000;
    int m_slowMs = 1000;
};
