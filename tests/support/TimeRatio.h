// Time bounds that hold on any machine, idle or busy, fast or slow: the work
// measured is compared with a reference measured in the same process, in turn
// with it, both on the processor time of the test's thread. The reference is
// work of the same kind over the same data (a linear pass over the same
// megabytes, the same run with a small input), so that what slows one down (a
// slower processor, other programs taking the memory's bandwidth, the
// sanitizers) slows the other about as much, and their ratio stays put.
//
//   const timeratio::Least least = timeratio::least(measured, reference, 8);
//   QVERIFY2(least.within(), qPrintable(least.text()));
//
// The bound (the factor) sits far from both the ratio of today's code on a
// machine beside memory-heavy loops and the ratio of the old, slow way on an
// idle one; each test says where those were measured.
#pragma once

#include "ThreadClock.h"

#include <QString>

#include <algorithm>
#include <functional>
#include <limits>

namespace timeratio {

// The processor time `work` takes on this thread, in nanoseconds, at least 1.
template<typename Work>
qint64 threadTimeOf(Work &&work)
{
    const qint64 start = threadCpuNanoseconds();
    std::forward<Work>(work)();
    return std::max<qint64>(threadCpuNanoseconds() - start, 1);
}

struct Least {
    qint64 measured = std::numeric_limits<qint64>::max(); // the least of the measured runs, ns
    qint64 reference = std::numeric_limits<qint64>::max(); // the least of the reference's runs, ns
    double factor = 0;  // the bound: measured <= factor × reference
    bool ran = false;   // every run ended as it should
    int rounds = 0;     // the rounds run after the warm-up

    double ratio() const { return reference > 0 ? double(measured) / double(reference) : 0; }
    bool within() const { return ran && measured <= factor * reference; }
    QString text() const
    {
        if (!ran)
            return QStringLiteral("a run did not end as it should");
        return QStringLiteral("%1 ms measured, %2 ms for the reference: %3 times, against a bound of %4 times "
                              "(least of %5 rounds)")
            .arg(measured / 1e6, 0, 'f', 2)
            .arg(reference / 1e6, 0, 'f', 2)
            .arg(ratio(), 0, 'f', 2)
            .arg(factor)
            .arg(rounds);
    }
};

// Runs each once to warm up (fonts, caches, the allocator), then the
// reference and the measured work in turn, keeping the least time of each.
// Each returns the processor time it took in nanoseconds, or 0 or less when
// its run did not end as it should, which ends the measure. The rounds go on
// while the measured least is over the bound, up to `rounds`: a busy moment
// stretches a run or two, not five. Two rounds whose least is still past four
// times the bound are no noise, and end the measure too; one such round alone
// may be a stall.
inline Least least(const std::function<qint64()> &measured, const std::function<qint64()> &reference,
                   double factor, int rounds = 5)
{
    Least out;
    out.factor = factor;
    if (reference() <= 0 || measured() <= 0)
        return out;
    for (int i = 0; i < rounds; ++i) {
        const qint64 r = reference();
        const qint64 m = measured();
        ++out.rounds;
        if (r <= 0 || m <= 0)
            return out;
        out.reference = std::min(out.reference, r);
        out.measured = std::min(out.measured, m);
        if (out.measured <= factor * out.reference || (i >= 1 && out.measured > 4 * factor * out.reference))
            break;
    }
    out.ran = true;
    return out;
}

} // namespace timeratio
