// A TCP relay on this machine that stands for a distant network: every piece
// of data is handed on half a round trip after it came in, in each direction,
// so that whatever a client says to a server (a TLS handshake included) pays
// the round trips it would pay over a real line. The TCP handshake itself
// happens on this machine at once; when it is counted, a connection's first
// bytes from the client are held one round trip more, as they would leave the
// client only once the server's answer to its connection had come back.
//
// It counts the connections it accepted and the bytes it carried, for the
// benchmark to read from another thread. It lives in the thread it was made
// in; setRoundTrip may be called from any thread and applies to the data that
// comes in afterwards.
#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>

#include <atomic>
#include <chrono>

class DelayRelay : public QObject
{
public:
    // The clock of the times below (the system's monotonic clock).
    static qint64 monotonicNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    explicit DelayRelay(quint16 targetPort, QObject *parent = nullptr);
    ~DelayRelay() override;

    // Listens on 127.0.0.1 and, when the system has it, ::1 with the same
    // port ("localhost" may name either); the port, or 0 when it cannot.
    quint16 listen();

    void setRoundTrip(int ms, bool countTcpHandshake)
    {
        m_halfTripNs.store(qint64(ms) * 500'000);
        m_countTcpHandshake.store(countTcpHandshake);
    }

    int accepted() const { return m_accepted.load(); }
    qint64 bytesToServer() const { return m_toServer.load(); }
    qint64 bytesToClient() const { return m_toClient.load(); }
    // Since the last call of markTimes: when the first bytes from a client
    // came in (0 when none did), and when the last bytes to a client were
    // handed on (0 when none were).
    void markTimes()
    {
        m_firstFromClientNs.store(0);
        m_lastToClientNs.store(0);
    }
    qint64 firstFromClientNs() const { return m_firstFromClientNs.load(); }
    qint64 lastToClientNs() const { return m_lastToClientNs.load(); }

private:
    class Link;
    void accept(QTcpServer &server);

    QList<QTcpServer *> m_servers;
    quint16 m_targetPort;
    std::atomic<qint64> m_halfTripNs{0};
    std::atomic<bool> m_countTcpHandshake{true};
    std::atomic<int> m_accepted{0};
    std::atomic<qint64> m_toServer{0};
    std::atomic<qint64> m_toClient{0};
    std::atomic<qint64> m_firstFromClientNs{0};
    std::atomic<qint64> m_lastToClientNs{0};
};
