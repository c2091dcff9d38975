// The week assembly: from the fetched per-person copies (origSprints) to the
// displayed list (sprints). It runs on every change of the selection and
// after every write, over a few thousand copies, so each pass stays close to
// linear: the merge looks groups up by a hash of the merge key, and the
// layout walks the items once in order of start.

#include "service/QuorvelAPI.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/TextHash.h"
#include "service/LocalDates.h"

#include <QCoroTimer>
#include <QPointer>
#include <QVarLengthArray>

#include <algorithm>
#include <chrono>
#include <functional>
#include <queue>
#include <vector>

namespace {

// What makes two copies the same item: the title and the four date texts (an
// absent hour and an empty one differ). The key refers to the copy itself, so
// that looking a copy up copies none of its texts, and carries the texts' hash,
// so that the table tells most other keys apart without reading the copies
// they refer to (spread over memory, each a likely cache miss).
struct MergeKey {
    size_t hash;
    const Sprint *item;

    explicit MergeKey(const Sprint &s)
        : hash(QuorvelAPI::mergeKeyHash(s))
        , item(&s)
    {
    }

    friend bool operator==(const MergeKey &a, const MergeKey &b)
    {
        if (a.hash != b.hash)
            return false;
        const Sprint &x = *a.item;
        const Sprint &y = *b.item;
        return x.title == y.title && x.start_date == y.start_date && x.start_hour == y.start_hour
            && x.end_date == y.end_date && x.end_hour == y.end_hour;
    }
};

size_t qHash(const MergeKey &k, size_t = 0)
{
    return k.hash;
}

// An item's start or end as Sprint::startDateTime reads it, in milliseconds
// since the epoch. A week holds few distinct days and hours, and turning a
// wall-clock time into an instant costs a time-zone look-up: each distinct
// minute is turned once per run. An unreadable date reads as "now", which must
// not move between two reads of one run.
class InstantReader
{
public:
    qint64 operator()(const QString &day, const std::optional<QString> &hour)
    {
        const QDate date = LocalDates::readDay(day);
        const QTime time = LocalDates::readOptionalHour(hour);
        if (!date.isValid() || !time.isValid()) {
            if (!m_now)
                m_now = Clock::now().toMSecsSinceEpoch();
            return *m_now;
        }
        const qint64 minute = date.toJulianDay() * 1440 + time.hour() * 60 + time.minute();
        auto it = m_instants.constFind(minute);
        if (it == m_instants.constEnd())
            it = m_instants.insert(minute, LocalDates::at(date, time).toMSecsSinceEpoch());
        return *it;
    }

private:
    QHash<qint64, qint64> m_instants;
    std::optional<qint64> m_now;
};

// A timed item of the list as the layout sees it: its place in the list and
// its span, each read once per run.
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
    InstantReader instant;
    std::vector<Span> spans;
    spans.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Sprint &s = list.at(i);
        if (s.isAllDay())
            continue;
        const qint64 start = instant(s.start_date, s.start_hour);
        const qint64 end = instant(s.end_date, s.end_hour);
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

std::optional<Sprint> personCopy(const QList<Sprint> &list, const Sprint &item, const QString &pseudo)
{
    const qint64 start = item.startDateTime().toMSecsSinceEpoch();
    const qint64 end = item.endDateTime().toMSecsSinceEpoch();
    std::optional<Sprint> first;
    for (const Sprint &s : list) {
        if (s.assigned_people == pseudo && s.title == item.title && s.startDateTime().toMSecsSinceEpoch() == start
            && s.endDateTime().toMSecsSinceEpoch() == end) {
            // The item's own copy, when it is this person's, rather than a
            // twin of it in the same slot.
            if (s.id == item.id)
                return s;
            if (!first)
                first = s;
        }
    }
    return first;
}

QSet<QString> sprintIds(const QList<Sprint> &list)
{
    QSet<QString> ids;
    ids.reserve(list.size());
    for (const Sprint &s : list)
        ids.insert(s.id);
    return ids;
}

void putSprint(QList<Sprint> &list, const Sprint &item)
{
    if (const auto at = indexOfSprint(list, item))
        list[*at] = item;
    else
        list.append(item);
}

QCoro::Task<> QuorvelAPI::updateWeek()
{
    console(QStringLiteral("update week"));
    // Each pass takes the list the previous one made and works on it in place.
    QList<Sprint> list = isMultiUser() ? mergeSprintsForMultiUser(m_origSprints) : m_origSprints;
    list = layoutColumns(filterSprintsBySelectedPeople(std::move(list), m_selectPeople));

    // Published once, in a later turn of the event loop: observers see the
    // new list take the old one's place, never an empty week in between,
    // and keep what did not change (the grid reuses its blocks by item).
    using namespace std::chrono_literals;
    QPointer<QuorvelAPI> self(this);
    co_await QCoro::sleepFor(0ms);
    if (!self)
        co_return;
    setSprints(list);
}

size_t QuorvelAPI::mergeKeyHash(const Sprint &s)
{
    // The texts' exact lengths first (an absent hour is 0, a present one
    // its length + 1): where one text ends and the next begins.
    const auto length = [](const std::optional<QString> &t) { return quint32(t ? t->size() + 1 : 0); };
    const quint32 lengths[] = {quint32(s.title.size()), quint32(s.start_date.size()),
                               quint32(s.end_date.size()), length(s.start_hour), length(s.end_hour)};
    const TextHash::Key key = TextHash::processKey();
    TextHash::SipHasher h(key.k0, key.k1);
    h.add(lengths, sizeof lengths);
    const auto add = [&h](QStringView text) { h.add(text.data(), size_t(text.size()) * sizeof(QChar)); };
    add(s.title);
    add(s.start_date);
    add(s.end_date);
    if (s.start_hour)
        add(*s.start_hour);
    if (s.end_hour)
        add(*s.end_hour);
    return size_t(h.result());
}

QList<Sprint> QuorvelAPI::mergeSprintsForMultiUser(const QList<Sprint> &list)
{
    // Equivalent to comparing each item with the first item of every group in
    // the order the groups were opened: the first match is the only match,
    // since the first items of two groups never share a key.
    QHash<MergeKey, qsizetype> groupOf;
    groupOf.reserve(list.size());
    QList<Sprint> merged;
    merged.reserve(list.size());
    for (const Sprint &s : list) {
        const MergeKey key(s);
        const auto it = groupOf.constFind(key);
        if (it == groupOf.constEnd()) {
            groupOf.insert(key, merged.size());
            Sprint &first = merged.emplace_back(s);
            first._users = QStringList{s.assigned_people};
        } else {
            merged[*it]._users->append(s.assigned_people);
        }
    }
    return merged;
}

namespace {

// Whether someone of the selection works on the item.
class SelectionFilter
{
public:
    explicit SelectionFilter(const UserSet &selection)
    {
        m_pseudos.reserve(selection.size());
        for (const User &u : selection)
            m_pseudos.insert(TextKey{u.pseudo});
    }

    bool shows(const Sprint &s) const
    {
        if (m_pseudos.contains(TextKey{s.assigned_people}))
            return true;
        return s._users && std::any_of(s._users->cbegin(), s._users->cend(),
                                       [this](const QString &p) { return m_pseudos.contains(TextKey{p}); });
    }

private:
    QSet<TextKey> m_pseudos;
};

} // namespace

QList<Sprint> QuorvelAPI::filterSprintsBySelectedPeople(const QList<Sprint> &list, const UserSet &selection)
{
    return filterSprintsBySelectedPeople(QList<Sprint>(list), selection);
}

QList<Sprint> QuorvelAPI::filterSprintsBySelectedPeople(QList<Sprint> &&list, const UserSet &selection)
{
    const SelectionFilter filter(selection);
    list.removeIf([&filter](const Sprint &s) { return !filter.shows(s); });
    return std::move(list);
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
    return layoutColumns(QList<Sprint>(list));
}

QList<Sprint> QuorvelAPI::layoutColumns(QList<Sprint> &&list)
{
    QList<Sprint> result = std::move(list);

    // indexOfSprint for every id at once: the first position holding it.
    QHash<TextKey, qsizetype> firstWithId;
    firstWithId.reserve(result.size());
    for (qsizetype i = result.size() - 1; i >= 0; --i)
        firstWithId.insert(TextKey{result.at(i).id}, i);

    using Busy = std::pair<qint64, qint64>; // (recorded end, column)
    for (const QList<Span> &group : spanGroups(result)) {
        // Columns whose recorded end lies after the current start, earliest
        // end first, and the free ones, lowest number first.
        std::priority_queue<Busy, std::vector<Busy>, std::greater<Busy>> busy;
        std::priority_queue<qint64, std::vector<qint64>, std::greater<qint64>> freeColumns;
        qint64 opened = 0;
        // Where each member's column goes: the first item with the member's id.
        QVarLengthArray<qsizetype, 16> targets;
        targets.reserve(group.size());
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
            const qsizetype target = firstWithId.value(TextKey{result.at(member.index).id}, -1);
            targets.append(target);
            if (target >= 0)
                result[target]._columnIndex = column;
            busy.push({member.end, column});
        }
        for (const qsizetype target : targets) {
            if (target >= 0)
                result[target]._totalColumns = opened;
        }
    }
    return result;
}
