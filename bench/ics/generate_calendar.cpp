// bench_ics_generate EVENTS OUTPUT: writes the benchmark's synthetic calendar to a file.
#include "CalendarGenerator.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char *argv[])
{
    bool ok = false;
    // Any argument count other than three leaves ok false, and toInt clears it for text that is
    // not a whole number, so both cases end at the usage message.
    const int events = argc == 3 ? QByteArray(argv[1]).toInt(&ok) : 0;
    // Zero events is accepted; only negative counts are refused.
    if (!ok || events < 0) {
        std::fprintf(stderr, "usage: bench_ics_generate EVENTS OUTPUT\n");
        return 2;
    }
    const QByteArray bytes = icsbench::generateCalendar(events);
    QFile file(QString::fromLocal8Bit(argv[2]));
    // A write shorter than the calendar counts as a failure, the same as a file that cannot be
    // opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "bench_ics_generate: %s: %s\n", argv[2],
                     qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
