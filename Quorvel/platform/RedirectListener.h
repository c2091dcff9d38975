#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QTcpServer;
class QTcpSocket;

// Receives the browser's redirect at the end of a sign-in, on 127.0.0.1 at a
// port the system chooses. Any local user can connect there too, so the
// listener holds little and for little time: a request may take so many
// bytes and so many milliseconds, a few connections wait at once (the oldest
// still silent one makes room for a newcomer, so idle connections cannot keep
// the browser out), and only the redirect that carries the expected `state`
// ends the wait: any other gets an error page and is forgotten.
class RedirectListener : public QObject
{
    Q_OBJECT

public:
    struct Limits {
        int maxConnections = 8;
        // The request line and headers of a browser's GET (the redirect's
        // query, cookies of other local pages) take a few KiB.
        qint64 maxRequestBytes = 32 * 1024;
        // From the connection to the end of the request's headers.
        int requestTimeoutMs = 10000;
    };

    explicit RedirectListener(Limits limits, QObject *parent = nullptr);
    ~RedirectListener() override;

    bool listen();
    // Stops listening and drops every connection still waiting; answers
    // already written go on to their end.
    void close();

    // "http://127.0.0.1:<port>/", the redirect address to give the provider.
    QString redirectUri() const;
    // The redirect that ends the wait must carry this state.
    void setExpectedState(const QByteArray &state);

    // What the listener holds at the moment.
    int connectionCount() const { return int(m_sockets.size()); }
    qint64 bufferedBytes() const;
    // The bytes looked through for the end of a request's head so far, all
    // connections together: what a client sending its request a byte at a
    // time costs the listener.
    qint64 bytesSearched() const { return m_bytesSearched; }

    static QByteArray page(int status, const QString &text);

Q_SIGNALS:
    // The query of the redirect that carried the expected state, its values
    // decoded; emitted once.
    void answered(const QVariantMap &values);

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const QByteArray &head);
    void reply(QTcpSocket *socket, int status, const QString &text);
    void drop(QTcpSocket *socket);

    // A request whose head has not ended yet.
    struct Partial {
        QByteArray bytes;
        qsizetype searched = 0; // bytes already looked through for the blank line
    };

    Limits m_limits;
    QTcpServer *m_server = nullptr;
    QByteArray m_expectedState;
    bool m_answered = false;
    QList<QTcpSocket *> m_sockets;          // every connection alive, oldest first
    QHash<QTcpSocket *, Partial> m_waiting; // those whose request is not complete yet
    qint64 m_bytesSearched = 0;
};
