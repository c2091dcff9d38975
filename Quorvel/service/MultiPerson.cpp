// One edit of a shared item, turned into per-person calls. The service keeps
// one copy per person; these operations find each person's copy in
// origSprints, make the call, patch sprints and origSprints after every call
// the service confirmed, and end with the week assembly so that the shown
// items are exactly the copies the service holds.

#include "service/QuorvelAPI.h"

#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "service/WholeNumber.h"

#include <QPointer>

#include <algorithm>

namespace {

// A text of the service's (a refusal, a pseudonym) may be of any length: it
// is cut before it is escaped and quoted, never after.
QString quoted(const QString &text)
{
    QString escaped = boundedText(text);
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return u'"' + escaped + u'"';
}

// ["a", "b"]; [] when empty.
QString setText(const QStringList &members)
{
    QStringList parts;
    parts.reserve(members.size());
    for (const QString &m : members)
        parts.append(quoted(m));
    return u'[' + parts.join(QLatin1String(", ")) + u']';
}

// ["key": "text"]; [:] when empty.
QString mapText(const QMap<QString, QString> &map)
{
    if (map.isEmpty())
        return QStringLiteral("[:]");
    QStringList parts;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        parts.append(quoted(it.key()) + QLatin1String(": ") + quoted(it.value()));
    return u'[' + parts.join(QLatin1String(", ")) + u']';
}

// Distinct entries, in order of first appearance.
QStringList distinct(const QStringList &list)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &p : list) {
        if (!seen.contains(p)) {
            seen.insert(p);
            out.append(p);
        }
    }
    return out;
}

QStringList targetPeople(const QList<User> &users, const QStringList &pseudos)
{
    if (!pseudos.isEmpty())
        return distinct(pseudos);
    QStringList fromUsers;
    fromUsers.reserve(users.size());
    for (const User &u : users)
        fromUsers.append(u.pseudo);
    return distinct(fromUsers);
}

// Why a create gave no copy: the service's words, else that its answer
// named none.
QString creationRefusal(const SprintCreation &answer)
{
    if (!answer.message)
        return QStringLiteral("Réponse invalide");
    return refusalReason(answer.message, QStringLiteral("le service a refusé la création"));
}

// The line of a person whose copy a write never asked for, after an earlier
// failure stopped it.
QString stoppedBefore(CopyOutcomes::Write write)
{
    return write == CopyOutcomes::Write::create
        ? QStringLiteral("pas demandée, la création s'est arrêtée au refus précédent")
        : QStringLiteral("pas demandée, la modification s'est arrêtée à l'échec précédent");
}

QList<Sprint> withoutId(QList<Sprint> list, const QString &id)
{
    list.removeIf([&id](const Sprint &s) { return s.id == id; });
    return list;
}

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

QCoro::Task<> QuorvelAPI::createSprintForPeople(Sprint shown, Sprint sprint, QList<User> users, QStringList pseudos)
{
    // One write for the week loads, however many people it reaches.
    const ItemWriteScope writing(this);
    Q_UNUSED(shown); // the week assembly at the end rebuilds the shown list anyway
    console(QStringLiteral("CREATE"));
    const QString defaultProject = defaultProjectId();
    std::optional<qint64> project = sprint.project_id ? wholeNumber(*sprint.project_id) : std::nullopt;
    Sprint base = sprint;
    base.project_id = project ? QString::number(*project) : defaultProject;

    const QStringList targets = targetPeople(users, pseudos);
    console(QStringLiteral("targetusers: ") + setText(targets));

    QPointer<QuorvelAPI> self(this);
    using Write = CopyOutcomes::Write;
    using Result = CopyOutcomes::Result;
    // Each person's copy in turn; the first failure stops the creation, so
    // that the people after it are told they have none.
    CopyOutcomes outcomes;
    std::exception_ptr failure;
    Sprint last = base;
    qsizetype next = 0;
    for (; next < targets.size(); ++next) {
        const QString &person = targets.at(next);
        Sprint copy = base;
        copy.assigned_people = person;
        try {
            const SprintCreation answer = co_await createSprint(copy);
            if (!self)
                co_return;
            if (!answer.success || !answer.id) {
                outcomes.add(person, Write::create, Result::refused, creationRefusal(answer));
                break;
            }
            copy.id = QString::number(*answer.id);
        } catch (...) {
            failure = std::current_exception();
            outcomes.add(person, Write::create, outcomeUnknown(failure) ? Result::unclear : Result::refused,
                         describeException(failure));
            break;
        }
        outcomes.add(person, Write::create, Result::done);
        QList<Sprint> orig = m_origSprints;
        putSprint(orig, copy);
        setOrigSprints(orig);
        last = copy;
    }
    if (!self)
        co_return;

    if (next < targets.size()) {
        for (qsizetype i = next + 1; i < targets.size(); ++i)
            outcomes.add(targets.at(i), Write::create, Result::notSent, stoppedBefore(Write::create));
        // A lost answer keeps its own failure: whoever reports it reads the
        // service again. A lone person's failure is told as it came.
        if (!failure || (!outcomeUnknown(failure) && targets.size() > 1))
            failure = std::make_exception_ptr(CopyWriteError(outcomes));
        console(QStringLiteral("❌ ERROR ") + exceptionDetail(failure));
        // The copies made so far are on the service: show them before failing.
        co_await updateWeek();
        std::rethrow_exception(failure);
    }

    Sprint merged = base;
    merged._users = targets;
    merged.id = last.id;
    merged.assigned_people = last.assigned_people;
    QList<Sprint> shownList = m_sprints;
    shownList.append(merged);
    setSprints(shownList);

    co_await updateWeek();
    if (!self)
        co_return;
    console(QStringLiteral("✅ OK création Sprint"));
}

QCoro::Task<> QuorvelAPI::updateSprintPeople(Sprint old, Sprint updated, QList<User> users, QStringList pseudos,
                                             bool skipDeletion)
{
    // One write for the week loads, however many people it reaches.
    const ItemWriteScope writing(this);
    const QStringList targets = targetPeople(users, pseudos);
    const QStringList before = old._users ? distinct(*old._users) : QStringList{old.assigned_people};
    QStringList removed;
    if (!skipDeletion) {
        for (const QString &p : before) {
            if (!targets.contains(p))
                removed.append(p);
        }
    }
    console(QStringLiteral("🔹 Utilisateurs avant mise à jour: ") + setText(before));
    console(QStringLiteral("🔹 Nouveaux utilisateurs ciblés: ") + setText(targets));

    QPointer<QuorvelAPI> self(this);
    using Write = CopyOutcomes::Write;
    using Result = CopyOutcomes::Result;
    // What became of each person's copy. A failure that throws stops the
    // update: the people after it are told their copy was not asked for.
    CopyOutcomes outcomes;
    QList<std::pair<QString, Write>> steps;
    for (const QString &person : std::as_const(removed))
        steps.append({person, Write::remove});
    for (const QString &person : targets)
        steps.append({person, before.contains(person) ? Write::change : Write::create});
    qsizetype step = 0; // the step under way
    std::exception_ptr failure;
    try {
        for (const QString &person : removed) {
            step = steps.indexOf(std::pair{person, Write::remove});
            console(QStringLiteral("🗑 DELETE ") + person);
            const std::optional<Sprint> copy = personCopy(m_origSprints, old, person);
            if (!copy)
                continue; // nothing of theirs is shown, nothing to remove
            const std::optional<qint64> number = wholeNumber(copy->id);
            if (!number) {
                outcomes.add(person, Write::remove, Result::refused,
                             QStringLiteral("son identifiant n'est pas un nombre"));
                continue;
            }
            const DeleteResponse answer = co_await deleteSprint(*number);
            if (!self)
                co_return;
            if (!answer.success) {
                outcomes.add(person, Write::remove, Result::refused,
                             refusalReason(answer.message, QStringLiteral("le service a refusé la suppression")));
                continue;
            }
            console(QStringLiteral("✅ Sprint supprimé avec succès : ") + QString::number(*number));
            outcomes.add(person, Write::remove, Result::done);
            setSprints(withoutId(m_sprints, copy->id));
            setOrigSprints(withoutId(m_origSprints, copy->id));
        }

        for (const QString &person : targets) {
            step = removed.size() + targets.indexOf(person);
            if (before.contains(person)) {
                console(QStringLiteral("✏️ UPDATE ") + person);
                const std::optional<Sprint> copy = personCopy(m_origSprints, old, person);
                if (!copy) {
                    outcomes.add(person, Write::change, Result::refused,
                                 QStringLiteral("sa copie n'est plus dans la semaine chargée"));
                    continue;
                }
                Sprint item = updated;
                item.id = copy->id;
                item.assigned_people = person;
                item._users = targets;
                const SprintCreation answer = co_await updateSprint(item);
                if (!self)
                    co_return;
                if (!answer.success) {
                    outcomes.add(person, Write::change, Result::refused,
                                 refusalReason(answer.message, QStringLiteral("le service a refusé la modification")));
                    continue;
                }
                console(QStringLiteral("✅ Sprint mis à jour : ") + person);
                outcomes.add(person, Write::change, Result::done);
                QList<Sprint> shownList = m_sprints;
                if (const auto at = indexOfSprint(shownList, updated)) {
                    shownList[*at] = item;
                    setSprints(shownList);
                }
                QList<Sprint> orig = m_origSprints;
                if (const auto at = indexOfSprint(orig, *copy)) {
                    orig[*at] = item;
                    setOrigSprints(orig);
                }
            } else {
                console(QStringLiteral("🚀 CREATE ") + person);
                Sprint item = updated;
                item.assigned_people = person;
                const SprintCreation answer = co_await createSprint(item);
                if (!self)
                    co_return;
                if (!answer.success || !answer.id) {
                    outcomes.add(person, Write::create, Result::refused, creationRefusal(answer));
                    continue;
                }
                item.id = QString::number(*answer.id);
                item._users = targets;
                console(QStringLiteral("✅ Sprint créé : ") + person);
                outcomes.add(person, Write::create, Result::done);
                QList<Sprint> shownList = m_sprints;
                if (const auto at = indexOfSprint(shownList, updated)) {
                    Sprint &shownItem = shownList[*at];
                    if (shownItem._users)
                        shownItem._users = sorted(*shownItem._users) << person;
                    else
                        shownItem = item;
                    setSprints(shownList);
                }
                QList<Sprint> orig = m_origSprints;
                orig.append(item);
                setOrigSprints(orig);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        console(QStringLiteral("❌ ERROR ") + exceptionDetail(failure));
        // A lost answer keeps its own failure: whoever reports it reads the
        // service again. A lone person's failure is told as it came.
        if (!outcomeUnknown(failure) && steps.size() > 1) {
            const auto &[person, write] = steps.at(step);
            outcomes.add(person, write, Result::refused, describeException(failure));
            for (qsizetype i = step + 1; i < steps.size(); ++i) {
                const auto &[later, laterWrite] = steps.at(i);
                // A person with no copy left to remove is not waiting for anything.
                if (laterWrite != Write::remove || personCopy(m_origSprints, old, later))
                    outcomes.add(later, laterWrite, Result::notSent, stoppedBefore(laterWrite));
            }
            failure = std::make_exception_ptr(CopyWriteError(outcomes));
        }
        // What the service did before the failure stays: show exactly that.
        co_await updateWeek();
        std::rethrow_exception(failure);
    }

    co_await updateWeek();
    if (outcomes.any(Result::refused))
        throw CopyWriteError(outcomes);
}

QCoro::Task<DeletionReport> QuorvelAPI::deleteSprintForPeople(QStringList pseudos, Sprint sprint)
{
    // One write for the week loads, however many people it reaches.
    const ItemWriteScope writing(this);
    const bool shared = sprint._users && sprint._users->size() > 1;
    // The callers tell the user what did not clearly succeed.
    DeletionReport report;
    QPointer<QuorvelAPI> self(this);
    for (const QString &person : pseudos) {
        console(QStringLiteral("delete for ") + person);
        const std::optional<Sprint> copy = personCopy(m_origSprints, sprint, person);
        if (!copy)
            continue;
        console(QStringLiteral("delete ") + copy->id);
        const std::optional<qint64> number = wholeNumber(copy->id);
        if (!number)
            continue;

        DeleteResponse answer;
        try {
            answer = co_await deleteSprint(*number);
        } catch (...) {
            if (!self)
                co_return report;
            const std::exception_ptr error = std::current_exception();
            console(QStringLiteral("Erreur lors de la suppression : ") + exceptionDetail(error));
            report.note(person, error);
            continue;
        }
        if (!self)
            co_return report;
        if (!report.note(person, answer)) {
            const QString messages = mapText(answer.message.value_or(QMap<QString, QString>{}));
            console(QStringLiteral("❌ Erreur de suppression : ") + messages);
            continue;
        }
        const QString reported =
            (!answer.id.isEmpty() && !answer.id.first().isEmpty()) ? answer.id.first().firstKey() : QStringLiteral("aucun");
        console(QStringLiteral("✅ Sprint supprimé avec succès : ") + reported);

        QList<Sprint> shownList = m_sprints;
        if (const auto at = indexOfSprint(shownList, sprint)) {
            Sprint &shownItem = shownList[*at];
            if (shared) {
                if (shownItem._users) {
                    QStringList rest = sorted(*shownItem._users);
                    rest.removeAll(person);
                    shownItem._users = rest;
                    setSprints(shownList);
                }
            } else {
                console(QStringLiteral("DELETE ") + shownItem.title);
                shownList.removeAt(*at);
                setSprints(shownList);
            }
        }
        console(QStringLiteral("DELETE OLD ") + copy->title);
        QList<Sprint> orig = m_origSprints;
        orig.removeAll(*copy);
        setOrigSprints(orig);
    }
    co_await updateWeek();
    co_return report;
}
