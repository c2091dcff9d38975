// Cost of finding the web addresses of a description, as the week grid will
// do while it draws: an ordinary invitation, and texts made to stall the scan
// (an address followed by 80,000 closing brackets, by 80,000 letters, and
// 20,000 addresses in a row). Prints the median, the fastest and the slowest
// of the runs, after one warm-up run.
//
//   bench_links [--runs R]
#include "platform/LinkDetector.h"

#include "Spread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

struct Row {
    const char *name;
    QString text;
};

QList<Row> rows()
{
    const QString invitation = QStringLiteral(
        "Réunion Microsoft Teams\n"
        "Cliquez ici pour participer à la réunion<https://teams.microsoft.com/l/meetup-join/19%3ameeting_ZmQ4%40thread."
        "v2/0?context=%7b%22Tid%22%3a%2211111111-2222%22%7d>\n"
        "Pour en savoir plus<https://aka.ms/JoinTeamsMeeting> | Options de réunion<https://teams.microsoft.com/"
        "meetingOptions/?organizerId=3333&tenantId=1111>\n"
        "Ordre du jour : https://wiki.example.org/odj (voir aussi https://fr.wikipedia.org/wiki/Paris_(France)).\n");
    QString many;
    for (int i = 0; i < 20000; ++i)
        many += QStringLiteral("https://example.org/%1 ").arg(i);
    return {
        {"invitation", invitation},
        {"80,000 ')'", QStringLiteral("https://example.org/a") + QString(80000, u')')},
        {"80,000 'a'", QStringLiteral("https://example.org/a") + QString(80000, u'a')},
        {"80,000 '.'", QStringLiteral("https://example.org/a") + QString(80000, u'.')},
        {"20,000 links", many},
    };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 15;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
    }

    for (const Row &row : rows()) {
        qsizetype found = LinkDetector::links(row.text).size(); // warm-up
        QList<double> times;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            found = LinkDetector::links(row.text).size();
            times.append(double(timer.nsecsElapsed()) / 1e6);
        }
        const Spread spread = spreadOf(times);
        std::printf("%-14s %7lld chars %6lld links   median %9.3f ms   min %9.3f ms   max %9.3f ms\n", row.name,
                    static_cast<long long>(row.text.size()), static_cast<long long>(found), spread.median, spread.min,
                    spread.max);
    }
    return 0;
}
