// Throughput of the calendar reader: each input is read whole by parseCalendar (octets in,
// records out) several times, and the median run gives MB/s and events/s. Reading must
// stay linear: the last line compares the cost per octet of the largest input with that
// of the smallest. Built with libical at hand, the same inputs also go through it, for a
// side-by-side ratio.
#include "ICParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>

#ifdef QUORVEL_BENCH_LIBICAL
#include <libical/ical.h>
#endif

namespace {

constexpr int runs = 9;

struct Timing {
    double medianMs = 0;
    qsizetype events = 0;
};

Timing medianOf(const std::function<qsizetype()> &read)
{
    read(); // warms the zone database and the allocator up
    QList<double> times;
    qsizetype events = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        events = read();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times.at(times.size() / 2), events};
}

#ifdef QUORVEL_BENCH_LIBICAL
qsizetype libicalEvents(const QByteArray &bytes)
{
    icalcomponent *calendar = icalparser_parse_string(bytes.constData());
    if (!calendar)
        return 0;
    const qsizetype events = icalcomponent_count_components(calendar, ICAL_VEVENT_COMPONENT);
    icalcomponent_free(calendar);
    return events;
}
#endif

void printTiming(const char *reader, qsizetype bytes, const Timing &timing)
{
    const double seconds = timing.medianMs / 1000;
    std::printf("  %-8s %7lld events  median %9.2f ms  %8.2f MB/s  %10.0f events/s\n", reader,
                static_cast<long long>(timing.events), timing.medianMs,
                double(bytes) / 1e6 / seconds, double(timing.events) / seconds);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList files;
    for (int i = 1; i < argc; ++i)
        files << QString::fromLocal8Bit(argv[i]);
    if (files.isEmpty())
        files = QStringLiteral(QUORVEL_ICS_BENCH_INPUTS).split(u'|', Qt::SkipEmptyParts);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bench_ics FILE.ics...\n");
        return 2;
    }

    struct Result {
        qsizetype bytes;
        double medianMs;
    };
    QList<Result> results;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "bench_ics: %s: %s\n", qPrintable(path),
                         qPrintable(file.errorString()));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        std::printf("%s (%.2f MB, %d runs)\n", qPrintable(QFileInfo(path).fileName()),
                    double(bytes.size()) / 1e6, runs);

        const Timing ours = medianOf([&bytes] {
            const auto calendar = iCalendarParser::ICParser::parseCalendar(QByteArrayView(bytes));
            return calendar ? calendar->events.size() : qsizetype(0);
        });
        printTiming("reader", bytes.size(), ours);
        results.append({bytes.size(), ours.medianMs});

#ifdef QUORVEL_BENCH_LIBICAL
        const Timing theirs = medianOf([&bytes] { return libicalEvents(bytes); });
        printTiming("libical", bytes.size(), theirs);
        std::printf("  reader time / libical time: %.2f\n", ours.medianMs / theirs.medianMs);
#endif
    }

    if (results.size() >= 2) {
        const auto [smallest, largest] = std::minmax_element(
            results.cbegin(), results.cend(),
            [](const Result &a, const Result &b) { return a.bytes < b.bytes; });
        const double sizeRatio = double(largest->bytes) / double(smallest->bytes);
        const double timeRatio = largest->medianMs / smallest->medianMs;
        std::printf("scaling: %.1fx the octets took %.1fx the time (cost per octet x%.2f)\n",
                    sizeRatio, timeRatio, timeRatio / sizeRatio);
    }
    return 0;
}
