#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace iCalendarParser {

enum class DateTimeType { date, dateTime };

// One DATE or DATE-TIME value. `date` is an absolute instant (kept in UTC);
// `tzId` is the TZID parameter as the file wrote it, so that a caller can still
// recognise zone names the time-zone database does not know.
struct ICDateTime {
    QDateTime date;
    DateTimeType type = DateTimeType::dateTime;
    std::optional<QString> tzId;
    // A date-time written with neither a TZID nor a final "Z": a wall-clock
    // time read in the computer's zone. Its instant is the same either way;
    // what it tells is how to write the value back for a person, without a
    // zone rather than as UTC.
    bool floating = false;

    ICDateTime() = default;
    // A date-only value.
    explicit ICDateTime(QDateTime date) : date(std::move(date)), type(DateTimeType::date) {}
    // A date-time value read under a TZID.
    ICDateTime(QDateTime date, QString tzId)
        : date(std::move(date)), type(DateTimeType::dateTime), tzId(std::move(tzId)) {}
    ICDateTime(QDateTime date, DateTimeType type, std::optional<QString> tzId)
        : date(std::move(date)), type(type), tzId(std::move(tzId)) {}

    // The same instant, kind and zone name: how the file wrote a value without
    // zone does not make it another value.
    friend bool operator==(const ICDateTime &a, const ICDateTime &b)
    {
        return a.date == b.date && a.type == b.type && a.tzId == b.tzId;
    }
};

} // namespace iCalendarParser
