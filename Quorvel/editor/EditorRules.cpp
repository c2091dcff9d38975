/*
 * Holds the sheet's pure rules: which sections show for a mode and state, labels, when saving or
 * booking may start, and a text dump of a Sprint. Nothing here keeps state; each answer depends
 * only on its arguments.
 */
#include "editor/EditorRules.h"

#include "service/WholeNumber.h"

#include <QStringList>

#include <algorithm>

namespace EditorRules {

QList<Section> sections(SprintViewType mode, bool changeProject, bool isSignedIn)
{
    // A reservation always shows the same three sections, whatever the other flags.
    if (mode == SprintViewType::reservation)
        return {Section::evenement, Section::team, Section::date};
    // Signed in with changeProject on: evenement, changeProject, team, visios, date. Signed out,
    // visios is left out and description follows date.
    QList<Section> list{Section::evenement};
    if (changeProject)
        list.append(Section::changeProject);
    list.append(Section::team);
    if (isSignedIn)
        list.append(Section::visios);
    list.append(Section::date);
    if (!isSignedIn)
        list.append(Section::description);
    return list;
}

QString sectionTitle(SprintViewType mode)
{
    return mode == SprintViewType::reservation ? QStringLiteral("Réservation véhicule") : QStringLiteral("Événement");
}

bool isSearchable(SprintViewType mode)
{
    return mode != SprintViewType::reservation;
}

bool isMultiUser(SprintViewType mode)
{
    return mode != SprintViewType::reservation;
}

bool isSaved(const Sprint &item)
{
    // An item still holding unsavedId has never been saved.
    return item.id != Sprint::unsavedId;
}

QString saveLabel(const Sprint &item)
{
    return isSaved(item) ? QStringLiteral("Modifier") : QStringLiteral("Ajouter");
}

bool endsBeforeStart(const Sprint &item)
{
    // Days compare as texts: both are "yyyy-MM-dd".
    if (item.end_date < item.start_date)
        return true;
    // Without hours the duration sent is the item's own length, never negative.
    if (item.isScheduleUndefined())
        return false;
    return item.endDateTime() < item.startDateTime();
}

bool saveEnabled(const Sprint &item, const UserSet &people, bool changeProjectIsValid, bool saving)
{
    // All five must hold: a valid project change, at least one person, a title, an end not before
    // the start, and no save under way.
    return changeProjectIsValid && !people.isEmpty() && !item.title.isEmpty() && !endsBeforeStart(item) && !saving;
}

bool bookingEnabled(const UserSet &people, bool changeProjectIsValid, bool saving)
{
    // Unlike saving, booking needs no title and no date check.
    return changeProjectIsValid && !people.isEmpty() && !saving;
}

std::optional<qint64> bookingPersonId(const UserSet &people)
{
    // With nobody chosen the text "0" is parsed; otherwise the id of the first of people.values().
    return wholeNumber(people.isEmpty() ? QStringLiteral("0") : people.values().first().id);
}

QString entityLabel(EntityType entity)
{
    switch (entity) {
    case EntityType::interne:
        return QStringLiteral("Interne");
    case EntityType::tessaro:
        return QStringLiteral("Tessaro");
    case EntityType::selvane:
        return QStringLiteral("Selvane");
    }
    // Reached only for a value outside the three named ones.
    return {};
}

bool isProjectId(const QString &id)
{
    // ASCII digits only: "12" passes, while "", "-3" and "1a" do not.
    return !id.isEmpty() && std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

namespace {

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes are escaped first, so those added for quotes and newlines are not doubled.
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")).replace(u'\n', QLatin1String("\\n"));
    return u'"' + escaped + u'"';
}

template<typename T, typename F>
QString optionalText(const std::optional<T> &value, F text)
{
    // A present value prints as Optional(...), an absent one as nil.
    return value ? QStringLiteral("Optional(%1)").arg(text(*value)) : QStringLiteral("nil");
}

} // namespace

QString describeSprint(const Sprint &s)
{
    const auto str = [](const QString &t) { return quoted(t); };
    const auto number = [](qint64 n) { return QString::number(n); };
    const auto list = [](const QStringList &l) {
        QStringList parts;
        for (const QString &p : l)
            parts.append(quoted(p));
        return u'[' + parts.join(QLatin1String(", ")) + u']';
    };
    const QStringList fields{
        QStringLiteral("id: ") + quoted(s.id),
        QStringLiteral("title: ") + quoted(s.title),
        QStringLiteral("description: ") + optionalText(s.description, str),
        QStringLiteral("project_id: ") + optionalText(s.project_id, str),
        QStringLiteral("time: ") + QString::number(double(s.time)),
        QStringLiteral("start_date: ") + quoted(s.start_date),
        QStringLiteral("start_hour: ") + optionalText(s.start_hour, str),
        QStringLiteral("end_date: ") + quoted(s.end_date),
        QStringLiteral("end_hour: ") + optionalText(s.end_hour, str),
        QStringLiteral("assigned_people: ") + quoted(s.assigned_people),
        QStringLiteral("project_rate_card_id: ") + optionalText(s.project_rate_card_id, str),
        QStringLiteral("last_update: ") + quoted(s.last_update),
        QStringLiteral("tags: ") + optionalText(s.tags, str),
        QStringLiteral("proposal_id: ") + optionalText(s.proposal_id, str),
        QStringLiteral("isAbsence: ")
            + optionalText(s.isAbsence, [](AbsenceStatus a) { return AbsenceStatuses::raw(a); }),
        QStringLiteral("_users: ") + optionalText(s._users, list),
        QStringLiteral("_isAllDay: ") + optionalText(s._isAllDay, [](bool b) {
            return b ? QStringLiteral("true") : QStringLiteral("false");
        }),
        QStringLiteral("_columnIndex: ") + optionalText(s._columnIndex, number),
        QStringLiteral("_totalColumns: ") + optionalText(s._totalColumns, number),
    };
    // The fields follow the order listed above, joined by ", " inside Sprint(...).
    return QStringLiteral("Sprint(") + fields.join(QLatin1String(", ")) + u')';
}

} // namespace EditorRules
