// A one-day item as the meetings are read from the displayed week: its hours,
// its description (where a meeting's link is found) and the one person it is for.
#pragma once

#include "service/Sprint.h"

#include <optional>

inline Sprint meetingItem(const QString &id, const QString &title, const QString &day,
                          const std::optional<QString> &start, const std::optional<QString> &end,
                          const std::optional<QString> &description, const QString &person = QStringLiteral("amaury"))
{
    Sprint s;
    s.id = id;
    s.title = title;
    s.start_date = day;
    s.end_date = day;
    s.start_hour = start;
    s.end_hour = end;
    s.description = description;
    s.assigned_people = person;
    return s;
}
