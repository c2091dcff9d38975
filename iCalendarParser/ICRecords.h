#pragma once

#include "ICDateTime.h"
#include "ICRRule.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <concepts>
#include <optional>

namespace iCalendarParser {

namespace Constant {
namespace Component {
inline constexpr QStringView vAlarm = u"VALARM";
inline constexpr QStringView daylight = u"DAYLIGHT";
inline constexpr QStringView vEvent = u"VEVENT";
inline constexpr QStringView vTimeZone = u"VTIMEZONE";
inline constexpr QStringView standard = u"STANDARD";
} // namespace Component
namespace ICalSpec {
inline constexpr QStringView gregorian = u"GREGORIAN";
inline constexpr QStringView version = u"2.0";
} // namespace ICalSpec
} // namespace Constant

// Extension properties or parameters, keyed by their full name as written.
using NonStandardProperties = QMap<QString, QString>;

// One content line: the name keeps the property's parameters (DTSTART;TZID=Europe/Paris).
struct ContentLine {
    QString name;
    QString value;

    friend bool operator==(const ContentLine &, const ContentLine &) = default;
};

// One BEGIN/END block. `properties` holds the block's own lines up to its first nested
// block; from that nested BEGIN on, every line (the block's END included) is a child line.
struct ICComponent {
    QList<ContentLine> properties;
    QList<ContentLine> childProperties;
};

enum class ICComponentType { alarm, event, timeZone };

template <typename T>
concept ICComponentable = requires {
    { T::type } -> std::convertible_to<ICComponentType>;
};

// "tenative" is how the type has always spelled it; the file text is still "TENTATIVE".
enum class ParticipationStatus { needsAction, accepted, declined, tenative };

std::optional<ParticipationStatus> participationStatusFromText(QStringView text);

struct ICProductIdentifier {
    QString raw;

    // `raw` cut at "//", empty and "-" segments left out.
    QStringList segments() const;

    friend bool operator==(const ICProductIdentifier &a, const ICProductIdentifier &b)
    {
        return a.segments() == b.segments();
    }
};

struct ICAttendee {
    std::optional<QString> cname;
    std::optional<QString> email;
    std::optional<NonStandardProperties> nonStandardProperties;
    std::optional<ParticipationStatus> participationStatus;
};

struct ICEvent {
    static constexpr ICComponentType type = ICComponentType::event;

    std::optional<QList<ICAttendee>> attendees;
    std::optional<QString> classification;
    std::optional<QString> description;
    std::optional<QDateTime> dtCreated;
    std::optional<ICDateTime> dtEnd;
    QDateTime dtStamp;
    std::optional<ICDateTime> dtStart;
    std::optional<NonStandardProperties> nonStandardProperties;
    std::optional<QDateTime> lastModified;
    std::optional<QString> location;
    std::optional<QString> organizer;
    std::optional<qint64> priority;
    std::optional<ICDateTime> recurrenceId;
    std::optional<ICRRule> recurrenceRule;
    std::optional<qint64> sequence;
    std::optional<QString> status;
    std::optional<QString> summary;
    std::optional<QString> timeTransparency;
    QString uid;
    std::optional<QUrl> url;

    // An event is identified by its UID alone.
    friend bool operator==(const ICEvent &a, const ICEvent &b) { return a.uid == b.uid; }
};

// One STANDARD or DAYLIGHT block. `dtStart` is the onset as written, read like any time
// without TZID or "Z": a wall-clock time of the computer's zone.
struct ICSubTimeZone {
    QDateTime dtStart;
    std::optional<ICRRule> recurrenceRule;
    std::optional<QString> timeZoneName;
    QString timeZoneOffsetFrom;
    QString timeZoneOffsetTo;
};

struct ICTimeZone {
    static constexpr ICComponentType type = ICComponentType::timeZone;

    std::optional<ICSubTimeZone> daylight;
    std::optional<NonStandardProperties> nonStandardProperties;
    std::optional<ICSubTimeZone> standard;
    QString timeZoneId;
    std::optional<QUrl> timeZoneUrl;

    friend bool operator==(const ICTimeZone &a, const ICTimeZone &b)
    {
        return a.timeZoneId == b.timeZoneId;
    }
};

static_assert(ICComponentable<ICEvent> && ICComponentable<ICTimeZone>);

struct ICalendar {
    std::optional<QString> calendarScale;
    QList<ICEvent> events;
    std::optional<QString> method;
    ICProductIdentifier productId;
    QList<ICTimeZone> timeZones;
    QString version = Constant::ICalSpec::version.toString();

    std::optional<ICEvent> onlyEvent() const;
    std::optional<ICTimeZone> onlyTimeZone() const;

    friend bool operator==(const ICalendar &, const ICalendar &) = default;
};

} // namespace iCalendarParser
