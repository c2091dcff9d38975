// The week assembly: from the fetched per-person copies (origSprints) to the
// displayed list (sprints). It runs on every change of the selection and
// after every write, over a few thousand copies, so each pass stays close to
// linear: the merge looks groups up by a hash of the merge key, and the
// layout walks the items once in order of start.

#include "service/QuorvelAPI.h"

#include "platform/Console.h"

#include <QCoroTimer>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <queue>
#include <vector>

namespace {

// What makes two copies the same item. An absent hour and an empty one differ.
struct MergeKey {
    QString title;
    QString startDate;
    std::optional<QString> startHour;
    QString endDate;
    std::optional<QString> endHour;

    friend bool operator==(const MergeKey &a, const MergeKey &b)
    {
        return a.title == b.title && a.startDate == b.startDate && a.startHour == b.startHour
            && a.endDate == b.endDate && a.endHour == b.endHour;
    }
};

size_t qHash(const MergeKey &k, size_t seed = 0)
{
    seed = qHashMulti(seed, k.title, k.startDate, k.endDate, k.startHour.has_value(), k.endHour.has_value());
    if (k.startHour)
        seed = qHashMulti(seed, *k.startHour);
    if (k.endHour)
        seed = qHashMulti(seed, *k.endHour);
    return seed;
}

// A timed item of the list as the layout sees it: its place in the list and
// its span, each read once per run (an unreadable date reads as "now", which
// must not move between two reads).
struct Span {
    qsizetype index;
    qint64 start;
    qint64 end;
};

// The timed items sorted by start (stable), cut into overlap groups. Since the
// items come in order of start, only the group opened last can take the next
// item: it joins when some member ends strictly after the item starts.
QList<QList<Span>> spanGroups(const QList<Sprint> &list)
{
    // A week holds few distinct day and hour texts, and turning local wall
    // time into an instant costs a time-zone look-up: read each text once.
    QHash<QString, qint64> instants;
    const auto instant = [&instants](const QString &day, const std::optional<QString> &hour, auto read) {
        const QString key = day + u' ' + hour.value_or(QString());
        auto it = instants.constFind(key);
        if (it == instants.constEnd())
            it = instants.insert(key, read());
        return *it;
    };
    std::vector<Span> spans;
    spans.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Sprint &s = list.at(i);
        if (s.isAllDay())
            continue;
        const qint64 start = instant(s.start_date, s.start_hour, [&s] { return s.startDateTime().toMSecsSinceEpoch(); });
        const qint64 end = instant(s.end_date, s.end_hour, [&s] { return s.endDateTime().toMSecsSinceEpoch(); });
        spans.push_back({i, start, end});
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });

    QList<QList<Span>> groups;
    qint64 latestEnd = 0;
    for (const Span &span : spans) {
        if (!groups.isEmpty() && latestEnd > span.start) {
            groups.last().append(span);
            latestEnd = std::max(latestEnd, span.end);
        } else {
            groups.append(QList<Span>{span});
            latestEnd = span.end;
        }
    }
    return groups;
}

} // namespace

std::optional<qsizetype> indexOfSprint(const QList<Sprint> &list, const Sprint &item)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == item.id)
            return i;
    }
    return std::nullopt;
}

QCoro::Task<> QuorvelAPI::updateWeek()
{
    console(QStringLiteral("update week"));
    QList<Sprint> list = m_origSprints;
    if (isMultiUser())
        list = mergeSprintsForMultiUser(list);
    list = filterSprintsBySelectedPeople(list, m_selectPeople);
    list = layoutColumns(list);

    // Observers see the list emptied, then filled, in two later turns of the
    // event loop; the views redraw from scratch that way.
    using namespace std::chrono_literals;
    QPointer<QuorvelAPI> self(this);
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    setSprints({});
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    setSprints(list);
}

QList<Sprint> QuorvelAPI::mergeSprintsForMultiUser(const QList<Sprint> &list)
{
    // Equivalent to comparing each item with the first item of every group in
    // the order the groups were opened: the first match is the only match,
    // since the first items of two groups never share a key.
    QHash<MergeKey, qsizetype> groupOf;
    groupOf.reserve(list.size());
    QList<Sprint> merged;
    for (const Sprint &s : list) {
        const MergeKey key{s.title, s.start_date, s.start_hour, s.end_date, s.end_hour};
        const auto it = groupOf.constFind(key);
        if (it == groupOf.constEnd()) {
            groupOf.insert(key, merged.size());
            Sprint first = s;
            first._users = QStringList{s.assigned_people};
            merged.append(first);
        } else {
            merged[*it]._users->append(s.assigned_people);
        }
    }
    return merged;
}

QList<Sprint> QuorvelAPI::filterSprintsBySelectedPeople(const QList<Sprint> &list, const UserSet &selection)
{
    QSet<QString> pseudos;
    pseudos.reserve(selection.size());
    for (const User &u : selection)
        pseudos.insert(u.pseudo);

    QList<Sprint> kept;
    for (const Sprint &s : list) {
        bool shown = pseudos.contains(s.assigned_people);
        if (!shown && s._users) {
            shown = std::any_of(s._users->cbegin(), s._users->cend(),
                                [&pseudos](const QString &p) { return pseudos.contains(p); });
        }
        if (shown)
            kept.append(s);
    }
    return kept;
}

QList<QList<Sprint>> QuorvelAPI::overlapGroups(const QList<Sprint> &list)
{
    QList<QList<Sprint>> groups;
    for (const QList<Span> &spans : spanGroups(list)) {
        QList<Sprint> group;
        group.reserve(spans.size());
        for (const Span &span : spans)
            group.append(list.at(span.index));
        groups.append(group);
    }
    return groups;
}

QList<Sprint> QuorvelAPI::layoutColumns(const QList<Sprint> &list)
{
    QList<Sprint> result = list;

    // indexOfSprint for every id at once: the first position holding it.
    QHash<QString, qsizetype> firstWithId;
    firstWithId.reserve(result.size());
    for (qsizetype i = result.size() - 1; i >= 0; --i)
        firstWithId[result.at(i).id] = i;

    using Busy = std::pair<qint64, qint64>; // (recorded end, column)
    for (const QList<Span> &group : spanGroups(list)) {
        // Columns whose recorded end lies after the current start, earliest
        // end first, and the free ones, lowest number first.
        std::priority_queue<Busy, std::vector<Busy>, std::greater<Busy>> busy;
        std::priority_queue<qint64, std::vector<qint64>, std::greater<qint64>> freeColumns;
        qint64 opened = 0;
        for (const Span &member : group) {
            while (!busy.empty() && busy.top().first <= member.start) {
                freeColumns.push(busy.top().second);
                busy.pop();
            }
            qint64 column;
            if (!freeColumns.empty()) {
                column = freeColumns.top();
                freeColumns.pop();
            } else {
                column = opened++;
            }
            if (const auto it = firstWithId.constFind(list.at(member.index).id); it != firstWithId.constEnd())
                result[*it]._columnIndex = column;
            busy.push({member.end, column});
        }
        for (const Span &member : group) {
            if (const auto it = firstWithId.constFind(list.at(member.index).id); it != firstWithId.constEnd())
                result[*it]._totalColumns = opened;
        }
    }
    return result;
}
