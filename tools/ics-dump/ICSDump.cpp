#include "ICSDump.h"

#include "ICParser.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace iCalendarParser;
using namespace Qt::StringLiterals;

namespace icsdump {

namespace {

// ISO 8601 in UTC, whole seconds: the files carry no fractions, and the milliseconds of a
// reading moment would only make two dumps differ. Years are astronomical (1 BC is 0000)
// and written with a sign outside 0000-9999, which a date at either end of the four-digit
// range reaches once moved to UTC.
QString instantText(const QDateTime &instant)
{
    const QDateTime utc = instant.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    const QString yearText = year >= 0 && year <= 9999
                                 ? QString::asprintf("%04d", year)
                                 : QString::asprintf("%+05d", year);
    return yearText
           + QString::asprintf("-%02d-%02dT%02d:%02d:%02dZ", date.month(), date.day(), time.hour(),
                               time.minute(), time.second());
}

QJsonArray integersJson(const IntList &numbers)
{
    QJsonArray array;
    for (const qint64 number : numbers)
        array.append(number);
    return array;
}

QJsonObject dictionaryJson(const NonStandardProperties &properties)
{
    QJsonObject object;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QString statusName(ParticipationStatus status)
{
    switch (status) {
    case ParticipationStatus::needsAction:
        return QStringLiteral("needsAction");
    case ParticipationStatus::accepted:
        return QStringLiteral("accepted");
    case ParticipationStatus::declined:
        return QStringLiteral("declined");
    case ParticipationStatus::tenative:
        return QStringLiteral("tenative");
    }
    return {};
}

QString typeName(ICComponentType type)
{
    switch (type) {
    case ICComponentType::alarm:
        return QStringLiteral("alarm");
    case ICComponentType::event:
        return QStringLiteral("event");
    case ICComponentType::timeZone:
        return QStringLiteral("timeZone");
    }
    return {};
}

template <typename T, typename ToJson>
void insertIf(QJsonObject &object, const QString &key, const std::optional<T> &value,
              ToJson toJson)
{
    if (value)
        object.insert(key, toJson(*value));
}

void insertIf(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

void insertIf(QJsonObject &object, const QString &key, const std::optional<qint64> &value)
{
    if (value)
        object.insert(key, *value);
}

void insertIf(QJsonObject &object, const QString &key, const std::optional<IntList> &value)
{
    insertIf(object, key, value, integersJson);
}

void insertIf(QJsonObject &object, const QString &key,
              const std::optional<NonStandardProperties> &value)
{
    insertIf(object, key, value, dictionaryJson);
}

void insertIf(QJsonObject &object, const QString &key, const std::optional<QDateTime> &value)
{
    insertIf(object, key, value, instantText);
}

void insertIf(QJsonObject &object, const QString &key, const std::optional<ICDateTime> &value)
{
    insertIf(object, key, value, dateTimeJson);
}

void insertIf(QJsonObject &object, const QString &key, const std::optional<ICRRule> &value)
{
    insertIf(object, key, value, ruleJson);
}

void insertIf(QJsonObject &object, const QString &key, const std::optional<QUrl> &value)
{
    insertIf(object, key, value, [](const QUrl &url) { return url.toString(QUrl::FullyEncoded); });
}

QJsonObject subTimeZoneJson(const ICSubTimeZone &block)
{
    QJsonObject object;
    object.insert(u"dtStart"_s, instantText(block.dtStart));
    insertIf(object, u"recurrenceRule"_s, block.recurrenceRule);
    insertIf(object, u"timeZoneName"_s, block.timeZoneName);
    object.insert(u"timeZoneOffsetFrom"_s, block.timeZoneOffsetFrom);
    object.insert(u"timeZoneOffsetTo"_s, block.timeZoneOffsetTo);
    return object;
}

} // namespace

QByteArray withCrLfLineEnds(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QByteArray result;
    result.reserve(bytes.size() + bytes.size() / 32);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            result.append("\r\n");
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            result.append(c);
        }
    }
    return result;
}

std::optional<ICalendar> readCalendar(QByteArrayView fileBytes)
{
    // The byte form joins folds before decoding, so a character cut by a fold survives.
    return ICParser::parseCalendar(QByteArrayView(withCrLfLineEnds(fileBytes)));
}

QJsonObject dateTimeJson(const ICDateTime &value)
{
    QJsonObject object;
    object.insert(u"date"_s, instantText(value.date));
    object.insert(u"type"_s, value.type == DateTimeType::date ? u"date"_s : u"dateTime"_s);
    insertIf(object, u"tzId"_s, value.tzId);
    return object;
}

QJsonObject ruleJson(const ICRRule &rule)
{
    QJsonObject object;
    insertIf(object, u"byDay"_s, rule.byDay, [](const QList<ICRRule::Day> &days) {
        QJsonArray array;
        for (const ICRRule::Day &day : days) {
            QJsonObject entry;
            if (day.week)
                entry.insert(u"week"_s, *day.week);
            entry.insert(u"dayOfWeek"_s, caseName(day.dayOfWeek));
            array.append(entry);
        }
        return array;
    });
    insertIf(object, u"byDayOfMonth"_s, rule.byDayOfMonth);
    insertIf(object, u"byDayOfYear"_s, rule.byDayOfYear);
    insertIf(object, u"byHour"_s, rule.byHour);
    insertIf(object, u"byMinute"_s, rule.byMinute);
    insertIf(object, u"byMonth"_s, rule.byMonth);
    insertIf(object, u"bySecond"_s, rule.bySecond);
    insertIf(object, u"bySetPos"_s, rule.bySetPos);
    insertIf(object, u"byWeekOfYear"_s, rule.byWeekOfYear);
    insertIf(object, u"count"_s, rule.count());
    object.insert(u"frequency"_s, caseName(rule.frequency));
    insertIf(object, u"interval"_s, rule.interval);
    insertIf(object, u"startOfWorkweek"_s, rule.startOfWorkweek,
             [](ICRRule::DayOfWeek day) { return caseName(day); });
    insertIf(object, u"until"_s, rule.until());
    return object;
}

QJsonObject attendeeJson(const ICAttendee &attendee)
{
    QJsonObject object;
    insertIf(object, u"cname"_s, attendee.cname);
    insertIf(object, u"email"_s, attendee.email);
    insertIf(object, u"nonStandardProperties"_s, attendee.nonStandardProperties);
    insertIf(object, u"participationStatus"_s, attendee.participationStatus, statusName);
    return object;
}

QJsonObject eventJson(const ICEvent &event)
{
    QJsonObject object;
    object.insert(u"type"_s, typeName(ICEvent::type));
    insertIf(object, u"attendees"_s, event.attendees, [](const QList<ICAttendee> &attendees) {
        QJsonArray array;
        for (const ICAttendee &attendee : attendees)
            array.append(attendeeJson(attendee));
        return array;
    });
    insertIf(object, u"classification"_s, event.classification);
    insertIf(object, u"description"_s, event.description);
    insertIf(object, u"dtCreated"_s, event.dtCreated);
    insertIf(object, u"dtEnd"_s, event.dtEnd);
    object.insert(u"dtStamp"_s, instantText(event.dtStamp));
    insertIf(object, u"dtStart"_s, event.dtStart);
    insertIf(object, u"nonStandardProperties"_s, event.nonStandardProperties);
    insertIf(object, u"lastModified"_s, event.lastModified);
    insertIf(object, u"location"_s, event.location);
    insertIf(object, u"organizer"_s, event.organizer);
    insertIf(object, u"priority"_s, event.priority);
    insertIf(object, u"recurrenceId"_s, event.recurrenceId);
    insertIf(object, u"recurrenceRule"_s, event.recurrenceRule);
    insertIf(object, u"sequence"_s, event.sequence);
    insertIf(object, u"status"_s, event.status);
    insertIf(object, u"summary"_s, event.summary);
    insertIf(object, u"timeTransparency"_s, event.timeTransparency);
    object.insert(u"uid"_s, event.uid);
    insertIf(object, u"url"_s, event.url);
    return object;
}

QJsonObject timeZoneJson(const ICTimeZone &zone)
{
    QJsonObject object;
    object.insert(u"type"_s, typeName(ICTimeZone::type));
    insertIf(object, u"daylight"_s, zone.daylight, subTimeZoneJson);
    insertIf(object, u"nonStandardProperties"_s, zone.nonStandardProperties);
    insertIf(object, u"standard"_s, zone.standard, subTimeZoneJson);
    object.insert(u"timeZoneId"_s, zone.timeZoneId);
    insertIf(object, u"timeZoneUrl"_s, zone.timeZoneUrl);
    return object;
}

QJsonValue calendarJson(const std::optional<ICalendar> &calendar)
{
    if (!calendar)
        return QJsonValue::Null;
    QJsonObject object;
    insertIf(object, u"calendarScale"_s, calendar->calendarScale);
    QJsonArray events;
    for (const ICEvent &event : calendar->events)
        events.append(eventJson(event));
    object.insert(u"events"_s, events);
    insertIf(object, u"method"_s, calendar->method);
    object.insert(u"productId"_s,
                  QJsonObject{{u"raw"_s, calendar->productId.raw},
                              {u"segments"_s, QJsonArray::fromStringList(
                                                   calendar->productId.segments())}});
    QJsonArray zones;
    for (const ICTimeZone &zone : calendar->timeZones)
        zones.append(timeZoneJson(zone));
    object.insert(u"timeZones"_s, zones);
    object.insert(u"version"_s, calendar->version);
    return object;
}

QByteArray jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    // A document holds only an object or an array: write a scalar inside an array and
    // keep the element's text.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2) + '\n';
}

} // namespace icsdump
