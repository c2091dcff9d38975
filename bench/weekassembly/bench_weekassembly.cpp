// Cost of the week assembly on a heavy week: N fetched copies, four people per
// item, items piled on the same hours of five days. Prints the median, the
// fastest and the slowest of several runs for each pass, for the three passes
// chained, for a whole updateWeek (its publication included), for the label
// look-ups that painting the shown items makes (500 stored projects), and for
// the decoding of the service's answer holding the copies, from its bytes and
// through a JSON document, alternated; each decoding must give back every
// copy, or the benchmark says so and ends with status 1.
//
//   bench_weekassembly [--copies N]... [--runs R] [--label-runs L]
//
// Defaults: 1,000 and 10,000 copies, 15 runs after one warm-up run (L runs
// for the label look-ups, 0 to leave them out). Run it with the system's own
// time zone (no TZ variable), as the program runs.
#include "platform/Console.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include "Spread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

constexpr int peoplePerItem = 4;
constexpr int projectCount = 500;
constexpr int rowsPerProject = 8;

// The stored label lists of a firm with many projects.
void storeLabels(KeyValueStore &cache)
{
    QJsonArray projects;
    QJsonObject proposals;
    QJsonObject cards;
    for (int p = 0; p < projectCount; ++p) {
        const QString id = QString::number(p);
        projects.append(QJsonObject{{"id", id},
                                    {"title", QStringLiteral("Projet %1").arg(p)},
                                    {"company_name", QStringLiteral("Client %1").arg(p % 40)},
                                    {"actif", "1"},
                                    {"is_rate_card_project", "1"}});
        proposals.insert(id, QStringLiteral("Proposition %1").arg(p));
        QJsonArray rows;
        for (int r = 0; r < rowsPerProject; ++r)
            rows.append(QJsonObject{{"id", QString::number(r)},
                                    {"rate_card_row_label", QStringLiteral("Profil %1").arg(r)},
                                    {"category", "conseil"}});
        cards.insert(id, rows);
    }
    cache.set(QStringLiteral("projectsData"), QJsonDocument(projects).toJson(QJsonDocument::Compact));
    cache.set(QStringLiteral("proposalsData"), QJsonDocument(proposals).toJson(QJsonDocument::Compact));
    cache.set(QStringLiteral("ratecardsData"), QJsonDocument(cards).toJson(QJsonDocument::Compact));
}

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
        // Labels for the look-ups: a project and a rate-card row each, a
        // proposal for one item in four.
        s.project_id = QString::number(item % projectCount);
        s.project_rate_card_id = QString::number(item % rowsPerProject);
        s.proposal_id = item % 4 == 0 ? QString::number(item % projectCount) : QStringLiteral("0");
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

Spread measure(int runs, const std::function<void()> &fn)
{
    fn(); // warm-up: first-touch page faults and caches belong to no run
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times.append(double(t.nsecsElapsed()) / 1e6);
    }
    return spreadOf(times);
}

// Two ways of doing the same work, timed in turn (a, b, b, a, a, b, ...) after
// a warm-up run of each, so that the machine's load falls on both alike. Each
// run answers how many things it made, which must be `expected`.
struct Side {
    const char *name;
    std::function<qsizetype()> run;
    QList<double> times;
    bool countsRight = true;
};

void alternate(Side &a, Side &b, int runs, qsizetype expected)
{
    const auto once = [expected](Side &side) {
        const qsizetype made = side.run();
        if (made != expected) {
            std::fprintf(stderr, "%s made %lld, not %lld\n", side.name, static_cast<long long>(made),
                         static_cast<long long>(expected));
            side.countsRight = false;
        }
    };
    once(a);
    once(b);
    for (int i = 0; i < runs; ++i) {
        Side &first = i % 2 == 0 ? a : b;
        Side &second = i % 2 == 0 ? b : a;
        for (Side *side : {&first, &second}) {
            QElapsedTimer t;
            t.start();
            once(*side);
            side->times.append(double(t.nsecsElapsed()) / 1e6);
        }
    }
}

void print(const char *name, const Spread &t)
{
    std::printf("  %-11s median %8.3f ms   min %8.3f ms   max %8.3f ms\n", name, t.median, t.min, t.max);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    int runs = 15;
    int labelRuns = -1;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--copies"))
            sizes.append(args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--label-runs"))
            labelRuns = std::max(0, args.at(i + 1).toInt());
    }
    if (labelRuns < 0)
        labelRuns = runs;
    if (sizes.isEmpty())
        sizes = {1000, 10000};

    QTemporaryDir dir;
    Settings::instance().setFile(dir.filePath(QStringLiteral("settings.ini")));
    KeyValueStore cache(dir.filePath(QStringLiteral("kv.json")));
    setConsoleSink([](const QString &) {});

    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = false;
    options.cache = &cache;
    storeLabels(cache);
    QuorvelAPI api(Config{}, options);

    bool decodedRight = true;
    for (const int copies : sizes) {
        QStringList people;
        const QList<Sprint> fetched = week(copies, &people);
        UserSet selection;
        for (const QString &p : people)
            selection.insert(User{p, p, QStringLiteral("tessaro")});
        api.setOrigSprints(fetched);
        api.setSelectPeople(selection);

        QList<Sprint> merged, filtered, laid;
        const Spread merge = measure(runs, [&] { merged = QuorvelAPI::mergeSprintsForMultiUser(fetched); });
        const Spread filter =
            measure(runs, [&] { filtered = QuorvelAPI::filterSprintsBySelectedPeople(merged, selection); });
        const Spread layout = measure(runs, [&] { laid = QuorvelAPI::layoutColumns(filtered); });
        const Spread passes = measure(runs, [&] {
            QuorvelAPI::layoutColumns(QuorvelAPI::filterSprintsBySelectedPeople(
                QuorvelAPI::mergeSprintsForMultiUser(fetched), selection));
        });
        const Spread whole = measure(runs, [&] {
            bool done = false;
            auto task = api.updateWeek().then([&done] { done = true; });
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        // What painting the shown items asks: each block's three labels.
        const auto lookUps = [&] {
            qsizetype found = 0;
            for (const Sprint &s : laid)
                found += api.projectTitle(s).has_value() + api.proposalTitle(s).has_value()
                    + api.rateCardLabel(s).has_value();
            if (found == 0)
                std::printf("no label found\n");
        };
        const Spread labels = labelRuns > 0 ? measure(labelRuns, lookUps) : Spread{};
        // The answer the service would give for these copies.
        QJsonArray stored;
        for (const Sprint &s : fetched)
            stored.append(s.toJson());
        const QByteArray answer =
            QJsonDocument(QJsonObject{{"data", QJsonObject{{"Sprint", stored}}}, {"success", true}})
                .toJson(QJsonDocument::Compact);
        Side fromBytes{"decode", [&] { return SprintSearchResponse::fromBytes(answer).sprints.size(); }, {}};
        Side throughDocument{
            "(document)", [&] { return SprintSearchResponse::fromJson(Json::parseObject(answer)).sprints.size(); }, {}};
        alternate(fromBytes, throughDocument, runs, fetched.size());
        decodedRight = decodedRight && fromBytes.countsRight && throughDocument.countsRight;
        const Spread bytes = spreadOf(fromBytes.times);
        const Spread document = spreadOf(throughDocument.times);
        qint64 columns = 0;
        for (const Sprint &s : laid)
            columns = std::max(columns, s._totalColumns.value_or(0));
        std::printf("%d copies, %d runs: %lld shown, at most %lld columns\n", copies, runs,
                    static_cast<long long>(api.sprints().size()), static_cast<long long>(columns));
        print("merge", merge);
        print("filter", filter);
        print("layout", layout);
        print("passes", passes);
        print("updateWeek", whole);
        if (labelRuns > 0)
            print("labels", labels);
        print(fromBytes.name, bytes);
        print(throughDocument.name, document);
        if (document.median > 0)
            std::printf("  decode/(document) median ratio %.2f\n", bytes.median / document.median);
    }
    return decodedRight ? 0 : 1;
}
