#include "editor/SprintSaver.h"

#include "editor/EditorRules.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "service/QuorvelAPI.h"

#include <QPointer>

#include <algorithm>

namespace {

QStringList pseudosOf(const QList<User> &people)
{
    QStringList out;
    for (const User &u : people)
        out.append(u.pseudo);
    return out;
}

// Copies of one item are told apart from other items by what the service
// matches them on: title, start and end.
bool sameSlot(const Sprint &a, const Sprint &b)
{
    return a.title == b.title && a.startDateTime() == b.startDateTime() && a.endDateTime() == b.endDateTime();
}

} // namespace

SprintSaver::SprintSaver(QuorvelAPI &client, SprintViewType mode, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_mode(mode)
{
}

QCoro::Task<> SprintSaver::save(Sprint sprintSave, Sprint item, QList<User> people)
{
    QPointer<SprintSaver> self(this);
    m_check.reset();
    if (m_lost) {
        // A creation of the lost attempt may be on the service: find out first.
        co_await recognise();
        if (!self)
            co_return;
        if (m_check && m_check->readFailure)
            throw TransportError(m_lost->failure);
        m_check.reset();
    }
    // What the client knew of the service before this attempt: a copy read
    // back after its answer is lost is none of these, however alike.
    const QSet<QString> older = knownIds();
    std::exception_ptr error;
    try {
        co_await attempt(sprintSave, item, people);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error || !self)
        co_return;
    if (outcomeUnknown(error)) {
        console(QStringLiteral("❔ Réponse perdue, relecture du service : ") + exceptionDetail(error));
        m_lost = Lost{item, people, describeException(error), older};
        co_await recognise();
    }
    std::rethrow_exception(error);
}

QCoro::Task<> SprintSaver::attempt(Sprint sprintSave, Sprint item, QList<User> people)
{
    if (!m_attempted) {
        m_attempted = true;
        co_await firstAttempt(std::move(sprintSave), std::move(item), std::move(people));
    } else {
        co_await retry(std::move(item), std::move(people));
    }
}

QCoro::Task<> SprintSaver::recognise()
{
    const Lost lost = *m_lost;
    QStringList people;
    for (const User &u : lost.people) {
        if (!people.contains(u.pseudo))
            people.append(u.pseudo);
    }
    // The copies the saver knows of are not looked for again.
    const QStringList holders = m_copies.keys();
    QPointer<SprintSaver> self(this);
    CopyCheck check = co_await m_client.checkCopies(lost.item, people, holders, lost.older);
    if (!self)
        co_return;
    if (check.readFailure) {
        m_check = std::move(check);
        co_return;
    }
    m_lost.reset();
    if (!check.copies.isEmpty()) {
        // Shown on the grid as the service holds them, and updated rather
        // than created by the next attempt.
        QList<Sprint> orig = m_client.origSprints();
        for (const Sprint &copy : std::as_const(check.copies)) {
            console(QStringLiteral("✅ Copie retrouvée sur le service : ") + copy.assigned_people + u' ' + copy.id);
            m_copies.insert(copy.assigned_people, copy.id);
            putSprint(orig, copy);
        }
        m_client.setOrigSprints(orig);
        co_await m_client.updateWeek();
        if (!self)
            co_return;
    }
    m_check = std::move(check);
}

QCoro::Task<> SprintSaver::firstAttempt(Sprint sprintSave, Sprint item, QList<User> people)
{
    if (m_mode != SprintViewType::creation) {
        // The copies the item had when the sheet was shown.
        const QStringList before = sprintSave._users ? *sprintSave._users : QStringList{sprintSave.assigned_people};
        for (const QString &person : before) {
            for (const Sprint &s : m_client.origSprints()) {
                if (s.assigned_people == person && sameSlot(s, sprintSave)) {
                    m_copies.insert(person, s.id);
                    break;
                }
            }
        }
    }

    const QStringList noPseudos;
    co_await tracked(
        [&]() -> QCoro::Task<> {
            if (m_mode == SprintViewType::creation)
                return m_client.createSprintForPeople(sprintSave, item, people, noPseudos);
            return m_client.updateSprintPeople(sprintSave, item, people, noPseudos, false);
        },
        pseudosOf(people));
}

QCoro::Task<> SprintSaver::tracked(std::function<QCoro::Task<>()> call, QStringList pseudos)
{
    const QSet<QString> known = knownIds();
    QPointer<SprintSaver> self(this);
    try {
        co_await call();
    } catch (...) {
        // What the call did before it failed is on the service all the same.
        if (self)
            noteCopies(known, pseudos);
        throw;
    }
    if (self)
        noteCopies(known, pseudos);
}

QCoro::Task<> SprintSaver::retry(Sprint item, QList<User> people)
{
    // The copies still listed, grouped by what they hold now.
    struct Group {
        Sprint copy;
        QStringList people;
    };
    QList<Group> groups;
    QStringList holders = m_copies.keys();
    std::sort(holders.begin(), holders.end());
    for (const QString &person : std::as_const(holders)) {
        const QString id = m_copies.value(person);
        const auto &orig = m_client.origSprints();
        const auto it = std::find_if(orig.cbegin(), orig.cend(), [&id](const Sprint &s) { return s.id == id; });
        if (it == orig.cend())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&it](const Group &g) { return sameSlot(g.copy, *it); });
        if (group == groups.end())
            groups.append(Group{*it, {person}});
        else
            group->people.append(person);
    }

    QPointer<SprintSaver> self(this);
    const QStringList noPseudos;
    if (groups.isEmpty()) {
        // Nobody has a copy: a plain creation for everybody chosen.
        co_await tracked([&] { return m_client.createSprintForPeople(item, item, people, noPseudos); },
                         pseudosOf(people));
        co_return;
    }

    // A new item without a project was filed under the default project by its
    // creation; its copies keep that project.
    if (!item.project_id || !EditorRules::isProjectId(*item.project_id))
        item.project_id = groups.first().copy.project_id;

    QStringList handled;
    // The copies the earlier groups' updates changed or created: a later
    // group's refusal does not undo them, and the user is told so.
    CopyOutcomes earlier;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const Group group = groups.at(i);
        const bool last = i == groups.size() - 1;
        // Earlier groups update their own people who are still chosen; the last
        // one also creates the copies of the people who have none.
        QList<User> targets;
        for (const User &u : people) {
            if (last ? !handled.contains(u.pseudo) : group.people.contains(u.pseudo))
                targets.append(u);
        }
        handled += group.people;
        Sprint old = group.copy;
        old._users = group.people;
        // Each of the group's people: an update of a copy they had, else a creation.
        const auto noteGroup = [&targets, &group](CopyOutcomes &into, CopyOutcomes::Result result,
                                                  const QString &reason) {
            for (const User &u : std::as_const(targets)) {
                const bool had = group.people.contains(u.pseudo);
                into.add(u.pseudo, had ? CopyOutcomes::Write::change : CopyOutcomes::Write::create, result, reason);
            }
        };
        std::exception_ptr error;
        try {
            co_await tracked([&] { return m_client.updateSprintPeople(old, item, targets, noPseudos, false); },
                             pseudosOf(targets));
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (error) {
            if (earlier.isEmpty() || outcomeUnknown(error))
                std::rethrow_exception(error);
            CopyOutcomes all = earlier;
            if (const std::optional<CopyOutcomes> outcomes = copyOutcomes(error)) {
                all.outcomes += outcomes->outcomes;
            } else {
                noteGroup(all, CopyOutcomes::Result::refused, describeException(error));
            }
            throw CopyWriteError(all);
        }
        noteGroup(earlier, CopyOutcomes::Result::done, QString());
    }
}

QSet<QString> SprintSaver::knownIds() const
{
    QSet<QString> ids;
    for (const Sprint &s : m_client.origSprints())
        ids.insert(s.id);
    return ids;
}

void SprintSaver::noteCopies(const QSet<QString> &before, const QStringList &people)
{
    const QSet<QString> now = knownIds();
    for (auto it = m_copies.begin(); it != m_copies.end();) {
        if (now.contains(it.value()))
            ++it;
        else
            it = m_copies.erase(it);
    }
    for (const Sprint &s : m_client.origSprints()) {
        if (!before.contains(s.id) && people.contains(s.assigned_people) && !m_copies.contains(s.assigned_people))
            m_copies.insert(s.assigned_people, s.id);
    }
}
