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

    ICDateTime() = default;
    // A date-only value.
    explicit ICDateTime(QDateTime date) : date(std::move(date)), type(DateTimeType::date) {}
    // A date-time value read under a TZID.
    ICDateTime(QDateTime date, QString tzId)
        : date(std::move(date)), type(DateTimeType::dateTime), tzId(std::move(tzId)) {}
    ICDateTime(QDateTime date, DateTimeType type, std::optional<QString> tzId)
        : date(std::move(date)), type(type), tzId(std::move(tzId)) {}

    friend bool operator==(const ICDateTime &, const ICDateTime &) = default;
};

} // namespace iCalendarParser
