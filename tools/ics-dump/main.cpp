// quorvel-ics-dump FILE: prints, as JSON, what the calendar reader makes of a file
// ("null" when it finds no calendar in it).
#include "ICSDump.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

// The exit status is 0 after printing or for -h/--help, and 2 for any other wrong usage. It is 1
// when the file cannot be opened or read, or the output cannot be written.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Exactly one argument is taken, and any leading '-' counts as an option, so a file whose name
    // starts with '-' needs a path prefix such as './'.
    if (arguments.size() != 1 || arguments.first().startsWith(u'-')) {
        err << "usage: quorvel-ics-dump FILE\n"
               "Prints what the calendar reader makes of FILE, as JSON.\n";
        err.flush();
        return arguments.size() == 1 && (arguments.first() == u"--help" || arguments.first() == u"-h")
                   ? 0
                   : 2;
    }

    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadOnly)) {
        err << "quorvel-ics-dump: " << arguments.first() << ": " << file.errorString() << '\n';
        err.flush();
        return 1;
    }
    const QByteArray bytes = file.readAll();
    // readAll() shows a failure only through error(), so it is checked before the bytes are
    // parsed.
    if (file.error() != QFileDevice::NoError) {
        err << "quorvel-ics-dump: " << arguments.first() << ": " << file.errorString() << '\n';
        err.flush();
        return 1;
    }

    const QByteArray json = icsdump::calendarJsonText(icsdump::readCalendar(bytes));
    if (std::fwrite(json.constData(), 1, size_t(json.size()), stdout) != size_t(json.size())
        || std::fflush(stdout) != 0) {
        err << "quorvel-ics-dump: cannot write the output\n";
        err.flush();
        return 1;
    }
    return 0;
}
