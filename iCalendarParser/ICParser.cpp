#include "ICParser.h"

#include "ICDateValues.h"
#include "ICRecurrence.h"

#include <QStringDecoder>
#include <QStringList>

namespace iCalendarParser {

namespace {

std::optional<QString> firstValue(const QList<ContentLine> &lines, QStringView key)
{
    if (const auto line = firstPropertyNamed(lines, key))
        return line->value;
    return std::nullopt;
}

std::optional<QString> firstText(const QList<ContentLine> &lines, QStringView key)
{
    if (const auto line = firstPropertyNamed(lines, key))
        return unescapeText(line->value);
    return std::nullopt;
}

std::optional<ICDateTime> firstDateTime(const QList<ContentLine> &lines, QStringView key)
{
    if (const auto line = firstPropertyNamed(lines, key))
        return parseDateTime(line->name, line->value);
    return std::nullopt;
}

std::optional<QDateTime> firstDate(const QList<ContentLine> &lines, QStringView key)
{
    if (const auto value = firstDateTime(lines, key))
        return value->date;
    return std::nullopt;
}

std::optional<QUrl> firstUrl(const QList<ContentLine> &lines, QStringView key)
{
    if (const auto value = firstValue(lines, key)) {
        QUrl url(*value, QUrl::StrictMode);
        if (url.isValid())
            return url;
    }
    return std::nullopt;
}

std::optional<ICRRule> firstRule(const QList<ContentLine> &lines)
{
    if (const auto line = firstPropertyNamed(lines, u"RRULE"))
        return parseRRule(line->name, line->value);
    return std::nullopt;
}

std::optional<ICSubTimeZone> firstSubTimeZone(const QList<ContentLine> &lines,
                                              QStringView blockName)
{
    const QList<ICComponent> blocks = componentsNamed(lines, blockName);
    if (blocks.isEmpty())
        return std::nullopt;
    return ICParser::parseSubTimeZone(blocks.first());
}

} // namespace

std::optional<ICalendar> ICParser::parseCalendar(QStringView text)
{
    const QList<ContentLine> lines = contentLines(text);
    const auto productId = firstValue(lines, u"PRODID");
    if (!productId)
        return std::nullopt;
    ICalendar calendar;
    calendar.productId.raw = *productId;
    if (calendar.productId.segments().isEmpty())
        return std::nullopt;
    calendar.method = firstValue(lines, u"METHOD");
    calendar.calendarScale = firstValue(lines, u"CALSCALE");
    calendar.events = parseEvents(componentsNamed(lines, Constant::Component::vEvent));
    calendar.timeZones = parseTimeZones(componentsNamed(lines, Constant::Component::vTimeZone));
    return calendar;
}

std::optional<ICalendar> ICParser::parseCalendar(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(unfoldOctets(utf8));
    if (decoder.hasError())
        return std::nullopt;
    return parseCalendar(QStringView(text));
}

QList<ICEvent> ICParser::parseEvents(const QList<ICComponent> &components)
{
    QList<ICEvent> events;
    events.reserve(components.size());
    for (const ICComponent &component : components)
        events.append(parseEvent(component));
    return events;
}

ICEvent ICParser::parseEvent(const ICComponent &component)
{
    const QList<ContentLine> lines =
        ownLines(component);
    ICEvent event;
    event.attendees = parseAttendees(lines);
    event.classification = firstValue(lines, u"CLASS");
    event.description = firstText(lines, u"DESCRIPTION");
    event.dtCreated = firstDate(lines, u"CREATED");
    event.dtEnd = firstDateTime(lines, u"DTEND");
    event.dtStamp = firstDate(lines, u"DTSTAMP").value_or(QDateTime::currentDateTimeUtc());
    event.dtStart = firstDateTime(lines, u"DTSTART");
    event.lastModified = firstDate(lines, u"LAST-MODIFIED");
    event.location = firstText(lines, u"LOCATION");
    event.organizer = firstValue(lines, u"ORGANIZER");
    event.priority = parseIntegerProperty(u"PRIORITY", lines);
    event.recurrenceId = firstDateTime(lines, u"RECURRENCE-ID");
    event.sequence = parseIntegerProperty(u"SEQUENCE", lines);
    event.status = firstValue(lines, u"STATUS");
    event.summary = firstText(lines, u"SUMMARY");
    event.timeTransparency = firstValue(lines, u"TRANSP");
    event.url = firstUrl(lines, u"URL");
    event.uid = firstValue(lines, u"UID").value_or(QString());
    event.recurrenceRule = firstRule(lines);
    event.nonStandardProperties = parseNonStandardProperties(lines);
    return event;
}

QList<ICAttendee> ICParser::parseAttendees(const QList<ContentLine> &lines)
{
    QList<ICAttendee> attendees;
    for (const ContentLine &line : propertiesNamed(lines, u"ATTENDEE"))
        attendees.append(parseAttendee(line));
    return attendees;
}

ICAttendee ICParser::parseAttendee(const ContentLine &line)
{
    ICAttendee attendee;
    for (const Parameter &parameter : propertyParameters(line.name)) {
        if (parameter.name == u"CN") {
            attendee.cname = parameter.value;
        } else if (parameter.name == u"PARTSTAT") {
            attendee.participationStatus = participationStatusFromText(parameter.value);
        } else {
            if (!attendee.nonStandardProperties)
                attendee.nonStandardProperties.emplace();
            attendee.nonStandardProperties->insert(parameter.name, parameter.value);
        }
    }
    attendee.email = QString(line.value).remove(QStringLiteral("mailto:"));
    return attendee;
}

std::optional<qint64> ICParser::parseIntegerProperty(QStringView key,
                                                     const QList<ContentLine> &lines)
{
    if (const auto line = firstPropertyNamed(lines, key))
        return parseInteger(line->value);
    return std::nullopt;
}

std::optional<NonStandardProperties>
ICParser::parseNonStandardProperties(const QList<ContentLine> &lines)
{
    std::optional<NonStandardProperties> properties;
    for (const ContentLine &line : propertiesNamed(lines, u"X-")) {
        if (!properties)
            properties.emplace();
        properties->insert(line.name, line.value);
    }
    return properties;
}

QList<ICTimeZone> ICParser::parseTimeZones(const QList<ICComponent> &components)
{
    QList<ICTimeZone> zones;
    for (const ICComponent &component : components) {
        if (auto zone = parseTimeZone(component))
            zones.append(std::move(*zone));
    }
    return zones;
}

std::optional<ICTimeZone> ICParser::parseTimeZone(const ICComponent &component)
{
    const auto timeZoneId = firstValue(component.properties, u"TZID");
    if (!timeZoneId)
        return std::nullopt;
    ICTimeZone zone;
    zone.timeZoneId = *timeZoneId;
    zone.standard = firstSubTimeZone(component.childProperties, Constant::Component::standard);
    zone.daylight = firstSubTimeZone(component.childProperties, Constant::Component::daylight);
    zone.nonStandardProperties = parseNonStandardProperties(component.properties);
    return zone;
}

std::optional<ICSubTimeZone> ICParser::parseSubTimeZone(const ICComponent &component)
{
    const QList<ContentLine> &lines = component.properties;
    const auto start = firstValue(lines, u"DTSTART");
    const auto offsetTo = firstValue(lines, u"TZOFFSETTO");
    const auto offsetFrom = firstValue(lines, u"TZOFFSETFROM");
    if (!start || !offsetTo || !offsetFrom)
        return std::nullopt;
    // The line's own parameters do not count: the onset is read like any value without a
    // TZID, so a time written without "Z" is a wall-clock time of the computer's zone.
    const auto dtStart = parseDateTime(u"DTSTART", *start);
    if (!dtStart)
        return std::nullopt;
    return ICSubTimeZone{dtStart->date, firstRule(lines), firstValue(lines, u"TZNAME"),
                         *offsetFrom, *offsetTo};
}

} // namespace iCalendarParser
