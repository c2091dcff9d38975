// The calendar reader beside libical, on generated calendars of growing size.
//
// Every measured run is a child process of this program, so that each side's peak memory
// is its own (the maximum resident size the kernel reports for the child). A child reads
// the file, parses it once to warm up (zone database, allocator) and then once more under
// the clock; the parent alternates the sides (reader, libical, libical, reader, ...) after
// one warm-up run of each, and prints medians with min and max. The machine is shared: only
// ratios taken in one run mean something.
//
// The second table times whole processes: quorvel-ics-dump FILE against a libical program
// that parses the file and writes it back out, both writing into /dev/null.
//
//   bench_ics [--runs N] [--events 200,2000,...] [--dump TOOL] [FILE.ics...]
// (--dump names another build of the dump tool, to compare two versions.)
#include "CalendarGenerator.h"
#include "ICParser.h"
#include "Spread.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <ctime>
#include <utility>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef QUORVEL_BENCH_LIBICAL
#include <libical/ical.h>
#endif

namespace {

// One child's figures.
struct Sample {
    double parseMs = 0;   // the timed parse, as the child measured it
    double parseCpuMs = 0; // the processor time of that parse (less sensitive to a busy machine)
    double processMs = 0; // user + system time of the whole child
    double peakMiB = 0;   // maximum resident size of the child
};

QByteArray readFile(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_ics: %s: %s\n", path, qPrintable(file.errorString()));
        std::exit(1);
    }
    return file.readAll();
}

qsizetype readerEvents(const QByteArray &bytes)
{
    const auto calendar = iCalendarParser::ICParser::parseCalendar(QByteArrayView(bytes));
    return calendar ? calendar->events.size() : -1;
}

#ifdef QUORVEL_BENCH_LIBICAL
qsizetype libicalEvents(const QByteArray &bytes)
{
    icalcomponent *calendar = icalparser_parse_string(bytes.constData());
    if (!calendar)
        return -1;
    const qsizetype events = icalcomponent_count_components(calendar, ICAL_VEVENT_COMPONENT);
    icalcomponent_free(calendar);
    return events;
}

// Parses and writes the calendar back out: the libical counterpart of the dump tool.
int libicalPrint(const char *path)
{
    const QByteArray bytes = readFile(path);
    icalcomponent *calendar = icalparser_parse_string(bytes.constData());
    if (!calendar)
        return 1;
    char *text = icalcomponent_as_ical_string_r(calendar);
    const size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, stdout) == length;
    icalmemory_free_buffer(text);
    icalcomponent_free(calendar);
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}
#endif

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The child side of a parse run: prints "events milliseconds processor-milliseconds".
int parseChild(const char *side, const char *path)
{
    const QByteArray bytes = readFile(path);
    qsizetype (*parse)(const QByteArray &) = nullptr;
    if (std::strcmp(side, "reader") == 0)
        parse = readerEvents;
#ifdef QUORVEL_BENCH_LIBICAL
    else if (std::strcmp(side, "libical") == 0)
        parse = libicalEvents;
#endif
    if (!parse)
        return 2;
    parse(bytes);
    QElapsedTimer timer;
    const double cpuBefore = cpuMilliseconds();
    timer.start();
    const qsizetype events = parse(bytes);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const double cpuMs = cpuMilliseconds() - cpuBefore;
    std::printf("%lld %.6f %.6f\n", static_cast<long long>(events), ms, cpuMs);
    return events < 0 ? 1 : 0;
}

double milliseconds(const timeval &time)
{
    return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3;
}

// Runs a program with its standard output captured (or thrown away) and returns its
// figures; the child's own report, when it prints one, is its first output line.
std::optional<Sample> runChild(const QList<QByteArray> &arguments, bool captureOutput)
{
    int pipeEnds[2] = {-1, -1};
    if (captureOutput && pipe(pipeEnds) != 0)
        return std::nullopt;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (captureOutput) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
        } else {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        QList<char *> argv;
        for (const QByteArray &argument : arguments)
            argv.append(const_cast<char *>(argument.constData()));
        argv.append(nullptr);
        execv(argv.first(), argv.data());
        _exit(127);
    }
    QByteArray report;
    if (captureOutput) {
        close(pipeEnds[1]);
        char buffer[256];
        for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, n);
        close(pipeEnds[0]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_ics: %s failed\n", arguments.value(1).constData());
        return std::nullopt;
    }
    Sample sample;
    sample.processMs = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
    sample.peakMiB = double(usage.ru_maxrss) / 1024.0;
    if (captureOutput) {
        const QList<QByteArray> fields = report.trimmed().split(' ');
        sample.parseMs = fields.value(1).toDouble();
        sample.parseCpuMs = fields.value(2).toDouble();
    }
    return sample;
}

struct Side {
    const char *name;
    QList<QByteArray> arguments;
    bool reportsParseTime;
    QList<Sample> samples;
};

// Alternates two sides: a, b, b, a, a, b, ... after one warm-up run of each.
bool alternate(Side &a, Side &b, int runs)
{
    for (Side *side : {&a, &b}) {
        if (!runChild(side->arguments, side->reportsParseTime))
            return false;
    }
    for (int run = 0; run < runs; ++run) {
        Side *first = run % 2 == 0 ? &a : &b;
        Side *second = run % 2 == 0 ? &b : &a;
        for (Side *side : {first, second}) {
            const auto sample = runChild(side->arguments, side->reportsParseTime);
            if (!sample)
                return false;
            side->samples.append(*sample);
        }
    }
    return true;
}

Spread spreadOf(const QList<Sample> &samples, double Sample::*field)
{
    QList<double> values;
    for (const Sample &sample : samples)
        values.append(sample.*field);
    return spreadOf(values);
}

void printSpread(const char *label, const Spread &spread, const char *unit)
{
    std::printf("    %-9s %9.2f %s  [%9.2f .. %9.2f]\n", label, spread.median, unit, spread.min,
                spread.max);
}

struct Input {
    QString path;
    QString label;
    qsizetype bytes = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return parseChild(argv[2], argv[3]);
#ifdef QUORVEL_BENCH_LIBICAL
    if (argc == 3 && std::strcmp(argv[1], "--libical-print") == 0)
        return libicalPrint(argv[2]);
#endif

    int runs = 9;
    QByteArray dumpTool = QUORVEL_ICS_DUMP;
    QList<int> sizes{200, 2000, 20000, 100000};
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            runs = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (argument == "--events" && i + 1 < argc) {
            sizes.clear();
            for (const QByteArray &size : QByteArray(argv[++i]).split(','))
                sizes.append(size.toInt());
        } else if (argument == "--dump" && i + 1 < argc) {
            dumpTool = argv[++i];
        } else if (argument.startsWith('-')) {
            std::fprintf(stderr, "usage: bench_ics [--runs N] [--events N,N,...] [--dump TOOL] "
                                 "[FILE.ics...]\n");
            return 2;
        } else {
            files.append(QString::fromLocal8Bit(argument));
        }
    }

    const QByteArray self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toLocal8Bit();
    QTemporaryDir folder;
    QList<Input> inputs;
    if (files.isEmpty()) {
        for (const int events : sizes) {
            Input input;
            input.path = folder.filePath(QStringLiteral("calendar-%1.ics").arg(events));
            input.label = QStringLiteral("%1 events").arg(events);
            const QByteArray bytes = icsbench::generateCalendar(events);
            QFile file(input.path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "bench_ics: cannot write %s\n", qPrintable(input.path));
                return 1;
            }
            input.bytes = bytes.size();
            inputs.append(input);
        }
    } else {
        for (const QString &path : files)
            inputs.append({path, QFileInfo(path).fileName(), QFileInfo(path).size()});
    }

    std::printf("Reader beside libical: %d alternated runs per side after a warm-up; "
                "median [min .. max]\n",
                runs);
    for (const Input &input : inputs) {
        const QByteArray path = input.path.toLocal8Bit();
        std::printf("\n%s (%.2f MB)\n", qPrintable(input.label), double(input.bytes) / 1e6);
        Side reader{"reader", {self, "--child", "reader", path}, true, {}};
#ifdef QUORVEL_BENCH_LIBICAL
        Side libical{"libical", {self, "--child", "libical", path}, true, {}};
        if (!alternate(reader, libical, runs))
            return 1;
#else
        Side libical{"libical", {}, true, {}};
        if (!alternate(reader, reader, runs))
            return 1;
#endif
        const Spread ourPeak = spreadOf(reader.samples, &Sample::peakMiB);
        for (const auto &[title, field] : {std::pair{"parse time", &Sample::parseMs},
                                           std::pair{"parse processor time", &Sample::parseCpuMs}}) {
            const Spread ourTime = spreadOf(reader.samples, field);
            std::printf("  %s\n", title);
            printSpread("reader", ourTime, "ms ");
            if (!libical.samples.isEmpty()) {
                const Spread theirTime = spreadOf(libical.samples, field);
                printSpread("libical", theirTime, "ms ");
                std::printf("    reader/libical %.2f\n", ourTime.median / theirTime.median);
            }
        }
        std::printf("  peak memory of the process\n");
        printSpread("reader", ourPeak, "MiB");
        if (!libical.samples.isEmpty()) {
            const Spread theirPeak = spreadOf(libical.samples, &Sample::peakMiB);
            printSpread("libical", theirPeak, "MiB");
            std::printf("    reader/libical %.2f\n", ourPeak.median / theirPeak.median);
        }
    }

    std::printf("\nquorvel-ics-dump FILE beside libical parsing and writing FILE, "
                "process time (user + system)\n");
    for (const Input &input : inputs) {
        const QByteArray path = input.path.toLocal8Bit();
        std::printf("\n%s\n", qPrintable(input.label));
        Side dump{"dump", {dumpTool, path}, false, {}};
#ifdef QUORVEL_BENCH_LIBICAL
        Side libical{"libical", {self, "--libical-print", path}, false, {}};
        if (!alternate(dump, libical, runs))
            return 1;
#else
        Side libical{"libical", {}, false, {}};
        if (!alternate(dump, dump, runs))
            return 1;
#endif
        const Spread ours = spreadOf(dump.samples, &Sample::processMs);
        printSpread("ics-dump", ours, "ms ");
        printSpread("peak", spreadOf(dump.samples, &Sample::peakMiB), "MiB");
        if (!libical.samples.isEmpty()) {
            const Spread theirs = spreadOf(libical.samples, &Sample::processMs);
            printSpread("libical", theirs, "ms ");
            printSpread("peak", spreadOf(libical.samples, &Sample::peakMiB), "MiB");
            std::printf("    ics-dump/libical %.2f\n", ours.median / theirs.median);
        }
    }
    return 0;
}
