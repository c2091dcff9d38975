/*
 * Measures one exchange and summarises many. ExchangeClock snapshots the relay's counters, the
 * bundle opens and this thread's CPU time when it is built; it also resets the relay's time marks
 * and the application's last paint end. stop returns the differences since then as an Exchange.
 * Because building a clock resets those shared marks, a second clock changes what an earlier one
 * reads. ExchangePool keeps every field in its own list and prints a median, minimum and maximum
 * for each.
 */
#include "Exchange.h"

#include "BenchApp.h"
#include "DelayRelay.h"
#include "FileOpens.h"
#include "Spread.h"
#include "ThreadClock.h"

#include <QByteArray>

#include <cstdio>

namespace {

double threadCpuMs()
{
    // CPU time of the calling thread, so building and stopping the clock on one thread measures
    // that thread.
    return double(threadCpuNanoseconds()) / 1e6;
}

// One line of a summary.
void printSpread(const QByteArray &what, const QList<double> &values, const char *unit = "ms", int decimals = 1)
{
    const Spread s = spreadOf(values);
    // Labels are padded to 24 columns, and the precision comes from `decimals`.
    std::printf("  %-24s median %9.*f %-2s  min %9.*f   max %9.*f\n", what.constData(), decimals, s.median, unit,
                decimals, s.min, decimals, s.max);
}

} // namespace

ExchangeClock::ExchangeClock(BenchApp &app, DelayRelay &relay, FileOpens &bundleOpens)
    : m_app(app)
    , m_relay(relay)
    , m_bundleOpens(bundleOpens)
    , m_accepted(relay.accepted())
    , m_up(relay.bytesToServer())
    , m_down(relay.bytesToClient())
    , m_opens(bundleOpens.count())
{
    m_relay.markTimes();
    m_app.lastPaintEnd = -1;
    m_cpu = threadCpuMs();
    m_start = BenchApp::nowMs();
}

Exchange ExchangeClock::stop() const
{
    Exchange e;
    e.mainCpu = threadCpuMs() - m_cpu;
    // When nothing has painted since the clock was built, lastPaintEnd is still -1 and this is
    // negative.
    e.toDrawn = m_app.lastPaintEnd - m_start;
    // Relay nanoseconds and nowMs share the monotonic clock. With no client bytes the mark is 0,
    // giving minus the start.
    e.toRequest = double(m_relay.firstFromClientNs()) / 1e6 - m_start;
    e.answerToDrawn = m_app.lastPaintEnd - double(m_relay.lastToClientNs()) / 1e6;
    e.connections = m_relay.accepted() - m_accepted;
    e.bytesUp = m_relay.bytesToServer() - m_up;
    e.bytesDown = m_relay.bytesToClient() - m_down;
    e.bundleOpens = m_bundleOpens.count() - m_opens;
    return e;
}

void ExchangePool::add(const Exchange &e)
{
    m_toDrawn.append(e.toDrawn);
    m_toRequest.append(e.toRequest);
    m_answerToDrawn.append(e.answerToDrawn);
    m_mainCpu.append(e.mainCpu);
    m_connections.append(e.connections);
    m_bundleOpens.append(e.bundleOpens);
    // Bytes up and down are pooled as a single total.
    m_bytes.append(double(e.bytesUp + e.bytesDown));
}

void ExchangePool::print(const char *action) const
{
    printSpread(QByteArray(action) + " to drawn", m_toDrawn);
    printSpread(QByteArray(action) + " to 1st request", m_toRequest);
    printSpread("last answer to drawn", m_answerToDrawn);
    printSpread("main-thread CPU", m_mainCpu);
    // Counts are printed without a unit.
    printSpread("new connections", m_connections, "", 1);
    printSpread("bundle opens", m_bundleOpens, "", 1);
    printSpread("bytes, both ways", m_bytes, "", 0);
    // Flushed so each summary appears at once even when output is piped.
    std::fflush(stdout);
}
