// Cost of the week assembly on a heavy week: N fetched copies, four people per
// item, items piled on the same hours of five days. Prints the median of
// several runs for each pass and for a whole updateWeek (its two publications
// included).
#include "platform/Console.h"
#include "platform/KeyValueStore.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int peoplePerItem = 4;
constexpr int runs = 15;

QList<Sprint> week(int copies, QStringList *people)
{
    QRandomGenerator random(20250310); // the same week on every run
    const int persons = 40;
    for (int p = 0; p < persons; ++p)
        people->append(QStringLiteral("p%1").arg(p));
    QList<Sprint> out;
    out.reserve(copies);
    int id = 1;
    for (int item = 0; out.size() < copies; ++item) {
        Sprint s;
        s.title = QStringLiteral("Item %1").arg(item);
        s.time = 0.25f;
        const int day = 10 + random.bounded(5);
        s.start_date = s.end_date = QStringLiteral("2025-03-%1").arg(day);
        if (random.bounded(10) == 0) {
            s.end_hour = QString(); // some all-day items
        } else {
            const int start = 8 * 4 + random.bounded(40); // quarter hours from 08:00
            const int end = start + 1 + random.bounded(16);
            s.start_hour = QString::asprintf("%02d:%02d", start / 4, start % 4 * 15);
            s.end_hour = QString::asprintf("%02d:%02d", std::min(end / 4, 23), end % 4 * 15);
        }
        s.last_update = QStringLiteral("2025-03-01 10:00:00");
        const int first = random.bounded(persons);
        for (int k = 0; k < peoplePerItem && out.size() < copies; ++k) {
            Sprint copy = s;
            copy.id = QString::number(id++);
            copy.assigned_people = people->at((first + k) % persons);
            out.append(copy);
        }
    }
    // The service answers in no particular order: interleave the copies.
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
}

double medianMs(const std::function<void()> &fn)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times.append(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Settings::instance().setFile(dir.filePath(QStringLiteral("settings.ini")));
    KeyValueStore cache(dir.filePath(QStringLiteral("kv.json")));
    setConsoleSink([](const QString &) {});

    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &cache;
    QuorvelAPI api(Config{}, options);

    std::printf("%-8s %10s %10s %10s %10s %12s %8s\n", "copies", "merge", "filter", "layout", "passes", "updateWeek",
                "shown");
    for (const int copies : {1000, 10000}) {
        QStringList people;
        const QList<Sprint> fetched = week(copies, &people);
        UserSet selection;
        for (const QString &p : people)
            selection.insert(User{p, p, QStringLiteral("tessaro")});
        api.setOrigSprints(fetched);
        api.setSelectPeople(selection);

        QList<Sprint> merged, filtered, laid;
        const double merge = medianMs([&] { merged = QuorvelAPI::mergeSprintsForMultiUser(fetched); });
        const double filter =
            medianMs([&] { filtered = QuorvelAPI::filterSprintsBySelectedPeople(merged, selection); });
        const double layout = medianMs([&] { laid = QuorvelAPI::layoutColumns(filtered); });
        const double passes = medianMs([&] {
            QuorvelAPI::layoutColumns(QuorvelAPI::filterSprintsBySelectedPeople(
                QuorvelAPI::mergeSprintsForMultiUser(fetched), selection));
        });
        const double whole = medianMs([&] {
            bool done = false;
            auto task = api.updateWeek().then([&done] { done = true; });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        qint64 columns = 0;
        for (const Sprint &s : laid)
            columns = std::max(columns, s._totalColumns.value_or(0));
        std::printf("%-8d %8.2fms %8.2fms %8.2fms %8.2fms %10.2fms %8lld (max %lld columns)\n", copies, merge, filter,
                    layout, passes, whole, static_cast<long long>(api.sprints().size()),
                    static_cast<long long>(columns));
    }
    return 0;
}
