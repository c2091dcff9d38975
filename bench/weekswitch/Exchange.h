// What one timed exchange with the service costs in the TLS benchmark, from
// the user's action (a key press, a mouse release) to the end of the last
// paint once the answer is shown, and the summary of many.
#pragma once

#include <QList>

class BenchApp;
class DelayRelay;
class FileOpens;

struct Exchange {
    double toDrawn = 0;
    // From the action to the first bytes of its first request reaching the
    // relay, and from the last answer bytes the relay handed to the client
    // to the last paint: the two ends that are the client's own.
    double toRequest = 0;
    double answerToDrawn = 0;
    double mainCpu = 0;  // processor time of the thread that paints
    int connections = 0; // accepted by the relay
    qint64 bytesUp = 0;
    qint64 bytesDown = 0;
    int bundleOpens = 0;
};

// Started just before the action; its counters taken again once the window
// has painted its last.
class ExchangeClock
{
public:
    ExchangeClock(BenchApp &app, DelayRelay &relay, FileOpens &bundleOpens);
    Exchange stop() const;

private:
    BenchApp &m_app;
    DelayRelay &m_relay;
    FileOpens &m_bundleOpens;
    int m_accepted;
    qint64 m_up;
    qint64 m_down;
    int m_opens;
    double m_cpu;
    double m_start;
};

// The timed exchanges of one round trip, for their medians, min and max.
class ExchangePool
{
public:
    void add(const Exchange &e);
    // `action` names what starts an exchange ("key", "release").
    void print(const char *action) const;

private:
    QList<double> m_toDrawn, m_toRequest, m_answerToDrawn, m_mainCpu, m_connections, m_bundleOpens, m_bytes;
};
