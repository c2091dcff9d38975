#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/Task.h"
#include "service/QueryPeople.h"
#include "service/QuorvelAPI.h"
#include "service/WeekRange.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

QString sprintQuery(const QStringList &users, const QString &monday, const QString &saturday)
{
    QStringList lines{
        QStringLiteral("{"),
        QStringLiteral("    Sprint("),
        QStringLiteral("        limit: 250"),
        QStringLiteral("        filter:{"),
        QStringLiteral("            assigned_people:{in:") + QuorvelAPI::queryList(users) + QLatin1Char('}'),
        QStringLiteral("            start_date:{gte:\"") + monday + QStringLiteral("\"}"),
        QStringLiteral("            end_date:{leq:\"") + saturday + QStringLiteral("\"}"),
        QStringLiteral("        }"),
        QStringLiteral("    )"),
        QStringLiteral("    {"),
    };
    for (const char *field : {"title", "description", "id", "project_id", "time", "start_date", "end_date",
                              "assigned_people", "project_rate_card_id", "start_hour", "end_hour", "last_update",
                              "tags", "proposal_id"})
        lines.append(QStringLiteral("        ") + QLatin1String(field));
    lines.append(QStringLiteral("    }"));
    lines.append(QStringLiteral("}"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QCoro::Task<> QuorvelAPI::fetchSprints(QStringList users, QDateTime week, bool withPostits)
{
    const auto bounds = weekRangeOf(week);
    if (!bounds)
        co_return;
    // A pseudo of megabytes would make an address of megabytes, built here on
    // the main thread and then refused by the transport: the week would load
    // for nobody. Its person is left out of the three reads (and of the read
    // again after writes), told once on the console.
    users = QueryPeople::keptTellingDropped(users);
    // Only the latest query may fill the lists: an older one that finishes
    // later (the user moved on to another week) would otherwise show its week.
    const quint64 serial = ++m_sprintsQuery;
    // The same holds for the post-its an older query is still fetching: once
    // this query has started they belong to a week no longer asked for.
    ++m_postitsQuery;
    QPointer<QuorvelAPI> self(this);
    auto superseded = [&self, serial] { return !self || self->m_sprintsQuery != serial; };

    for (bool postits = withPostits;; postits = false) {
        // A write to the items that ends after the read has started may be
        // missing from its answer, which would then undo the write on screen
        // (and, through the next edit, on the service).
        const quint64 writesEndedBefore = self->m_itemWritesEnded;

        const QByteArray answer =
            co_await self->readBytes(QStringLiteral("/sprint/"), sprintQuery(users, bounds->first, bounds->second));
        const QList<Sprint> fetched = SprintSearchResponse::fromBytes(answer).sprints;
        console(QStringLiteral("✅ Week Sprints trouvés : %1").arg(fetched.size()));
        if (superseded())
            co_return;

        if (postits) {
            co_await self->fetchWeekPostit(users, week);
            if (superseded())
                co_return;
        }

        const QList<Sprint> absences = co_await self->fetchWeekAbsences(users, week);
        if (superseded())
            co_return;

        if (self->m_itemWritesInFlight == 0 && self->m_itemWritesEnded == writesEndedBefore) {
            self->setOrigSprints(fetched + absences);
            co_await self->updateWeek();
            co_return;
        }
        // Set aside. With writes still under way, the week is read again once
        // the last of them has ended (one load however many writes); otherwise
        // at once.
        console(QStringLiteral("🔄 Semaine relue après une modification"));
        if (self->m_itemWritesInFlight > 0) {
            self->m_reloadAfterWrites = WeekLoad{users, week, serial};
            co_return;
        }
    }
}

QCoro::Task<QList<Sprint>> QuorvelAPI::findCopies(Sprint item, QStringList people, QSet<QString> older)
{
    const auto bounds = weekRangeOf(item.startDateTime());
    // Someone whose pseudo cannot be named in an address is not looked for,
    // and so counts as missing.
    people = QueryPeople::keptTellingDropped(people);
    if (!bounds || people.isEmpty())
        co_return QList<Sprint>{};
    const QByteArray answer =
        co_await readBytes(QStringLiteral("/sprint/"), sprintQuery(people, bounds->first, bounds->second));
    const QList<Sprint> fetched = SprintSearchResponse::fromBytes(answer).sprints;
    // The service keeps the title as the writes sent it, and they send it as
    // the item holds it.
    const QDateTime start = item.startDateTime();
    const QDateTime end = item.endDateTime();
    QList<Sprint> found;
    for (const QString &person : people) {
        for (const Sprint &s : fetched) {
            // An item that was there before the write is not what it made,
            // however alike: a twin in the same slot is another item.
            if (s.assigned_people == person && !older.contains(s.id) && s.title == item.title
                && s.startDateTime() == start && s.endDateTime() == end) {
                found.append(s);
                break;
            }
        }
    }
    co_return found;
}

QCoro::Task<CopyCheck> QuorvelAPI::checkCopies(Sprint item, QStringList people, QStringList holders,
                                               QSet<QString> older)
{
    QStringList sought = people;
    sought.removeIf([&holders](const QString &person) { return holders.contains(person); });
    CopyCheck check;
    try {
        check.copies = co_await findCopies(std::move(item), sought, std::move(older));
    } catch (...) {
        check.readFailure = describeException(std::current_exception());
        co_return check;
    }
    for (const QString &person : std::as_const(people)) {
        const bool holds = holders.contains(person)
            || std::any_of(check.copies.cbegin(), check.copies.cend(),
                           [&person](const Sprint &s) { return s.assigned_people == person; });
        (holds ? check.found : check.missing).append(person);
    }
    co_return check;
}

// ---- writes to the week's items ----

QuorvelAPI::ItemWriteScope::ItemWriteScope(QuorvelAPI *api)
    : m_api(api)
{
    ++api->m_itemWritesInFlight;
}

QuorvelAPI::ItemWriteScope::~ItemWriteScope()
{
    if (m_api)
        m_api->itemWriteEnded();
}

void QuorvelAPI::itemWriteEnded()
{
    --m_itemWritesInFlight;
    ++m_itemWritesEnded;
    if (m_itemWritesInFlight > 0 || !m_reloadAfterWrites)
        return;
    const WeekLoad load = *std::exchange(m_reloadAfterWrites, std::nullopt);
    QPointer<QuorvelAPI> self(this);
    startTask(
        [self, load]() -> QCoro::Task<> {
            // A load started since then reads after the writes anyway.
            if (!self || self->m_sprintsQuery != load.serial)
                co_return;
            co_await self->fetchSprints(load.users, load.week, false);
        },
        [](std::exception_ptr error) { console(QStringLiteral("❌ ERROR ") + exceptionDetail(error)); });
}
