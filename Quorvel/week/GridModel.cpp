/*
 * Decides, apart from any widget, which items and post-its the week shows and where, and builds
 * the chip texts and colours. The filters share one pattern: sharesSelection, or the post-it's
 * person, limits them to the selected pseudos. dayIndexOf, or the post-it weekday, picks the
 * column, and isSameWeek keeps only the displayed week. Instants are judged in local time
 * throughout.
 */
#include "week/GridModel.h"

#include "kit/Helpers.h"
#include "kit/Palette.h"
#include "platform/Clock.h"

#include <QDate>

#include <algorithm>
#include <cmath>

namespace GridModel {

Sprint placeholderSprint()
{
    Sprint s;
    s.id = Sprint::unsavedId;
    s.time = 1.0f;
    s.project_rate_card_id = QString(QLatin1String(""));
    return s;
}

bool isPlaceholder(const Sprint &item)
{
    // Whole-item equality: any field changed from the placeholder, a typed title for instance,
    // makes it a real item.
    return item == placeholderSprint();
}

QStringList peopleOf(const Sprint &item)
{
    // A present _users list wins even when empty; assigned_people is then not consulted.
    if (item._users) {
        QStringList people = *item._users;
        std::sort(people.begin(), people.end());
        return people;
    }
    return {item.assigned_people};
}

QSet<QString> pseudosOf(const UserSet &selection)
{
    QSet<QString> pseudos;
    pseudos.reserve(selection.size());
    for (const User &u : selection)
        pseudos.insert(u.pseudo);
    return pseudos;
}

bool sharesSelection(const Sprint &item, const QSet<QString> &selected)
{
    // An empty _users list matches nobody; assigned_people is used only when _users is absent.
    if (item._users)
        return std::any_of(item._users->cbegin(), item._users->cend(),
                           [&selected](const QString &p) { return selected.contains(p); });
    return selected.contains(item.assigned_people);
}

int dayIndexOf(const QDateTime &instant)
{
    if (!instant.isValid())
        return -1;
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday), so Saturday and Sunday give 5 and 6 and fall
    // outside.
    const int d = instant.toLocalTime().date().dayOfWeek() - 1;
    return d >= 0 && d < 5 ? d : -1;
}

bool isTimedSprintInWeek(const Sprint &item, const QDateTime &weekDate, const QSet<QString> &selected)
{
    if (item.isAllDay() || !sharesSelection(item, selected))
        return false;
    const QDateTime start = item.startDateTime();
    return dayIndexOf(start) >= 0 && isSameWeek(start, weekDate);
}

bool isAllDaySprintOnDay(const Sprint &item, int day, const QDateTime &weekDate, const QSet<QString> &selected)
{
    if (!item.isAllDay() || !sharesSelection(item, selected))
        return false;
    const QDateTime start = item.startDateTime();
    return dayIndexOf(start) == day && isSameWeek(start, weekDate);
}

bool isPostItOnDay(const PostIt &postit, int day, const QDateTime &weekDate, const QSet<QString> &selected)
{
    if (!postit.assigned_to || !selected.contains(*postit.assigned_to))
        return false;
    // Post-it weekdays are offset by two from the column: day 0, Monday, needs weekday 2.
    if (postit.weekday() != day + 2)
        return false;
    // A readable date is placed at noon, away from both midnights of its day, before the week
    // comparison.
    const QDate date = QDate::fromString(postit.date, QStringLiteral("yyyy-MM-dd"));
    // An unreadable date counts as today, as its weekday does.
    const QDateTime when = date.isValid() ? QDateTime(date, QTime(12, 0), Qt::LocalTime) : Clock::now();
    return isSameWeek(when, weekDate);
}

QString allDayHoursText(float time)
{
    // time 0.1875 gives 1.5 hours (× 8 = 1.5, × 10 = 15, rounded 15, ÷ 10 = 1.5) and the text
    // "1.5"; time 1 gives "8".
    const float h = std::round(time * 8.0f * 10.0f) / 10.0f;
    // Any remainder after whole hours selects one decimal; none prints the whole number.
    const bool fraction = std::fmod(h, 1.0f) != 0.0f;
    return QString::asprintf(fraction ? "%.1f" : "%.0f", double(h));
}

QString allDayTitleLine(const Sprint &item)
{
    const QString hours = allDayHoursText(item.time);
    // A whole day, time 3 (3 × 8 = 24), shows the title alone without the hours prefix.
    if (hours == QLatin1String("24"))
        return item.title;
    return hours + QStringLiteral("h \u2022 ") + item.title;
}

QColor postItTint(const PostIt &postit, const QHash<QString, QColor> &colors)
{
    const QString key = postit.assigned_to.value_or(QString());
    const auto it = colors.constFind(key);
    // A person absent from colors, or mapped to an invalid colour, gets yellow.
    const QColor base = (it != colors.constEnd() && it->isValid()) ? *it : Palette::yellow();
    // Each channel moves 65 % of the way to 1: red 0 becomes 0.65, 0.4 becomes 0.79 and 1 stays 1;
    // alpha is kept.
    const auto blend = [](float c) { return c + (1.0f - c) * 0.65f; };
    return QColor::fromRgbF(blend(base.redF()), blend(base.greenF()), blend(base.blueF()), base.alphaF());
}

} // namespace GridModel

namespace GridModel {

QString describeSprint(const Sprint &item)
{
    // Strings print in double quotes, absent optionals as nil and numbers bare, in a fixed field
    // order.
    const auto text = [](const QString &v) { return u'"' + v + u'"'; };
    const auto opt = [&text](const std::optional<QString> &v) { return v ? text(*v) : QStringLiteral("nil"); };
    const auto optNumber = [](const auto &v) { return v ? QString::number(*v) : QStringLiteral("nil"); };
    QStringList fields{
        QStringLiteral("id: ") + text(item.id),
        QStringLiteral("title: ") + text(item.title),
        QStringLiteral("description: ") + opt(item.description),
        QStringLiteral("project_id: ") + opt(item.project_id),
        QStringLiteral("time: ") + QString::number(double(item.time)),
        QStringLiteral("start_date: ") + text(item.start_date),
        QStringLiteral("start_hour: ") + opt(item.start_hour),
        QStringLiteral("end_date: ") + text(item.end_date),
        QStringLiteral("end_hour: ") + opt(item.end_hour),
        QStringLiteral("assigned_people: ") + text(item.assigned_people),
        QStringLiteral("project_rate_card_id: ") + opt(item.project_rate_card_id),
        QStringLiteral("last_update: ") + text(item.last_update),
        QStringLiteral("tags: ") + opt(item.tags),
        QStringLiteral("proposal_id: ") + opt(item.proposal_id),
        QStringLiteral("isAbsence: ")
            + (item.isAbsence ? AbsenceStatuses::raw(*item.isAbsence) : QStringLiteral("nil")),
        QStringLiteral("_users: ")
            + (item._users ? u'[' + item._users->join(QLatin1String(", ")) + u']' : QStringLiteral("nil")),
        QStringLiteral("_isAllDay: ")
            + (item._isAllDay ? (*item._isAllDay ? QStringLiteral("true") : QStringLiteral("false"))
                              : QStringLiteral("nil")),
        QStringLiteral("_columnIndex: ") + optNumber(item._columnIndex),
        QStringLiteral("_totalColumns: ") + optNumber(item._totalColumns),
    };
    return QStringLiteral("Sprint(") + fields.join(QLatin1String(", ")) + u')';
}

} // namespace GridModel
