/*
 * Turns calendar content lines into calendar, event, attendee and time-zone values. The whole-text
 * readers hand each unfolded line once to CalendarReader, which keeps the first PRODID, METHOD and
 * CALSCALE, builds each VEVENT through an EventBuilder as its lines arrive, and gathers each
 * VTIMEZONE's lines into a component that is parsed when its END arrives. The ICParser methods
 * that take components or line lists feed the same EventBuilder and attendee reader. One
 * SharedTexts table serves every event of a reader, so repeated short values are stored once.
 */
#include "ICParser.h"

#include "ICDateValues.h"
#include "ICLineCursor.h"
#include "ICRecurrence.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstring>

namespace iCalendarParser {

namespace {

// Absent when no line answers to key; the value comes back as written, unparsed.
std::optional<QString> firstValue(const QList<ContentLine> &lines, QStringView key)
{
    if (const auto line = firstPropertyNamed(lines, key))
        return line->value;
    return std::nullopt;
}

// Only the first RRULE counts; its name goes along so that parseRRule sees the line's parameters.
std::optional<ICRRule> firstRule(const QList<ContentLine> &lines)
{
    if (const auto line = firstPropertyNamed(lines, u"RRULE"))
        return parseRRule(line->name, line->value);
    return std::nullopt;
}

// Only the first block of that name is read; later ones are ignored, and an unreadable first block
// gives absent.
std::optional<ICSubTimeZone> firstSubTimeZone(const QList<ContentLine> &lines,
                                              QStringView blockName)
{
    const QList<ICComponent> blocks = componentsNamed(lines, blockName);
    if (blocks.isEmpty())
        return std::nullopt;
    return ICParser::parseSubTimeZone(blocks.first());
}

// Short texts that come back event after event (a status, an organizer, a parameter, an
// attendee) are kept once and shared: a calendar of thousands of events then holds a
// few copies of them instead of one each.
class SharedTexts
{
public:
    // A value of 1 to 64 characters goes to a slot chosen by its hash: if the slot already holds
    // an equal text, that stored string is returned and its data is shared, otherwise the slot is
    // replaced. Two values hashing to one slot evict each other, which loses sharing but never
    // gives a wrong text. Empty and longer values are copied each time.
    QString text(QStringView value)
    {
        if (value.isEmpty() || value.size() > 64)
            return value.toString();
        QString &slot = m_slots[qHash(value) % m_slots.size()];
        if (slot != value)
            slot = value.toString();
        return slot;
    }

private:
    // At most 256 distinct texts are held at once, for as long as the owner lives.
    std::array<QString, 256> m_slots;
};

// A part with grouping quotes is stripped and not shared, since the stripped text differs from the
// view; any other part goes through the table.
QString unquotedText(QStringView part, bool quotesHonoured, SharedTexts &texts)
{
    if (quotesHonoured && part.contains(u'"'))
        return detail::unquoted(part, true);
    return texts.text(part);
}

ICAttendee attendeeOf(QStringView name, QStringView value, SharedTexts &texts)
{
    ICAttendee attendee;
    // The name carries the parameters, and its first segment, ATTENDEE itself, has no "=" and
    // yields nothing. A later CN or PARTSTAT replaces an earlier one. Any other parameter lands in
    // the nonstandard map, which is made on first use.
    detail::scanParameters(name, [&](QStringView key, QStringView text, bool quotes) {
        if (detail::unquotedEquals(key, quotes, u"CN")) {
            attendee.cname = unquotedText(text, quotes, texts);
        } else if (detail::unquotedEquals(key, quotes, u"PARTSTAT")) {
            attendee.participationStatus =
                participationStatusFromText(detail::unquoted(text, quotes));
        } else {
            if (!attendee.nonStandardProperties)
                attendee.nonStandardProperties.emplace();
            attendee.nonStandardProperties->insert(unquotedText(key, quotes, texts),
                                                   unquotedText(text, quotes, texts));
        }
        // False keeps the walk going over every parameter.
        return false;
    });
    // Every "mailto:" goes, wherever it stands; most values hold one, at the start.
    const qsizetype prefix = value.startsWith(u"mailto:") ? 7 : 0;
    attendee.email = texts.text(value.sliced(prefix));
    // A "mailto:" elsewhere in the value is removed on a detached copy, leaving the shared text
    // unchanged.
    if (attendee.email->contains(u"mailto:"))
        attendee.email->remove(QStringLiteral("mailto:"));
    return attendee;
}

// One VEVENT read from its own lines in a single pass, in file order. Each single-valued
// property takes the first line whose name begins with its name, readable or not; no
// property name begins with another's, so a line serves one property at most.
class EventBuilder
{
public:
    // The list exists from the start, so an event without ATTENDEE lines has an empty list rather
    // than none.
    explicit EventBuilder(SharedTexts &texts) : m_texts(texts) { m_event.attendees.emplace(); }

    // The first letter picks the few names a line is compared with. Names starting with any other
    // letter, BEGIN and END among them, are ignored.
    void take(QStringView name, QStringView value)
    {
        if (name.isEmpty())
            return;
        switch (name.front().unicode()) {
        case u'A':
            // Every ATTENDEE line adds an attendee, not just the first.
            if (name.startsWith(u"ATTENDEE"))
                m_event.attendees->append(attendeeOf(name, value, m_texts));
            break;
        case u'C':
            if (first(name, u"CLASS", Class))
                m_event.classification = m_texts.text(value);
            else if (first(name, u"CREATED", Created))
                m_event.dtCreated = dateOf(name, value);
            break;
        case u'D':
            if (first(name, u"DESCRIPTION", Description))
                m_event.description = value.toString();
            else if (first(name, u"DTEND", DtEnd))
                m_event.dtEnd = parseDateTime(name, value);
            else if (first(name, u"DTSTAMP", DtStamp))
                m_stamp = dateOf(name, value);
            else if (first(name, u"DTSTART", DtStart))
                m_event.dtStart = parseDateTime(name, value);
            break;
        case u'L':
            if (first(name, u"LAST-MODIFIED", LastModified))
                m_event.lastModified = dateOf(name, value);
            else if (first(name, u"LOCATION", Location))
                m_event.location = value.toString();
            break;
        case u'O':
            if (first(name, u"ORGANIZER", Organizer))
                m_event.organizer = m_texts.text(value);
            break;
        case u'P':
            if (first(name, u"PRIORITY", Priority))
                m_event.priority = parseInteger(value);
            break;
        case u'R':
            if (first(name, u"RECURRENCE-ID", RecurrenceId))
                m_event.recurrenceId = parseDateTime(name, value);
            else if (first(name, u"RRULE", Rule))
                m_event.recurrenceRule = parseRRule(name, value);
            break;
        case u'S':
            if (first(name, u"SEQUENCE", Sequence))
                m_event.sequence = parseInteger(value);
            else if (first(name, u"STATUS", Status))
                m_event.status = m_texts.text(value);
            else if (first(name, u"SUMMARY", Summary))
                m_event.summary = value.toString();
            break;
        case u'T':
            if (first(name, u"TRANSP", Transparency))
                m_event.timeTransparency = m_texts.text(value);
            break;
        case u'U':
            if (first(name, u"UID", Uid)) {
                m_event.uid = value.toString();
            } else if (first(name, u"URL", Url)) {
                // An invalid URL still uses up the Url bit, so the event keeps no URL even if a
                // later line holds a valid one.
                QUrl url(value.toString(), QUrl::StrictMode);
                if (url.isValid())
                    m_event.url = std::move(url);
            }
            break;
        case u'X':
            // Every X- line is kept, its name with parameters, in a map made on first use.
            if (name.startsWith(u"X-")) {
                if (!m_event.nonStandardProperties)
                    m_event.nonStandardProperties.emplace();
                m_event.nonStandardProperties->insert(m_texts.text(name), m_texts.text(value));
            }
            break;
        default:
            break;
        }
    }

    // Moves the event out, so the builder is spent after one call.
    ICEvent finish()
    {
        // Example: an event with no DTSTAMP line, or one that parseDateTime rejects, is stamped
        // with the UTC time of this call.
        m_event.dtStamp = m_stamp ? std::move(*m_stamp) : QDateTime::currentDateTimeUtc();
        return std::move(m_event);
    }

private:
    // One bit for each of the 18 single-valued properties, so they fit a quint32.
    enum Property : quint32 {
        Class = 1u << 0,
        Created = 1u << 1,
        Description = 1u << 2,
        DtEnd = 1u << 3,
        DtStamp = 1u << 4,
        DtStart = 1u << 5,
        LastModified = 1u << 6,
        Location = 1u << 7,
        Organizer = 1u << 8,
        Priority = 1u << 9,
        RecurrenceId = 1u << 10,
        Rule = 1u << 11,
        Sequence = 1u << 12,
        Status = 1u << 13,
        Summary = 1u << 14,
        Transparency = 1u << 15,
        Uid = 1u << 16,
        Url = 1u << 17,
    };

    // True for the first line of the property; later ones are passed over.
    bool first(QStringView name, QStringView key, Property property)
    {
        if (!name.startsWith(key))
            return false;
        // An unreadable value still sets the bit: a DTSTART that fails to parse leaves dtStart
        // empty even when a later DTSTART would parse.
        if (m_seen & property)
            return false;
        m_seen |= property;
        return true;
    }

    // Only the date-time is kept; a TZID read with it is dropped.
    static std::optional<QDateTime> dateOf(QStringView name, QStringView value)
    {
        if (auto read = parseDateTime(name, value))
            return std::move(read->date);
        return std::nullopt;
    }

    // Owned by the caller and must outlive the builder.
    SharedTexts &m_texts;
    ICEvent m_event;
    std::optional<QDateTime> m_stamp;
    quint32 m_seen = 0;
};

// A whole calendar from its content lines, one line at a time: the calendar's own
// properties, the events and the time zones are gathered in the same pass, each block kind
// as componentsNamed() would cut it.
class CalendarReader
{
public:
    // Room for the events of the text, so that the list is not moved as it grows. They are
    // counted as the reader will cut them: a BEGIN:VEVENT line opens an event when none is
    // open, an END:VEVENT line closes the open one. A fold can hide such a line (then the
    // list grows as usual) or make a counted one another line: the room never exceeds one
    // event per 64 characters of text.
    template <typename View>
    void expectEventsIn(View text)
    {
        using Char = typename detail::TextTraits<View>::Char;
        // Whether the VEVENT at `at` completes a line that reads word followed by VEVENT. The word
        // must start the text or follow a LF, and VEVENT must end the text or be followed by CR
        // LF. Example: in "X\r\nBEGIN:VEVENT\r\n", at is 9, start is 3 (just after the LF) and end
        // is 15 (the CR).
        const auto isLine = [&](qsizetype at, const char *word, qsizetype length) {
            const qsizetype start = at - length;
            const qsizetype end = at + 6;
            if (start < 0 || (start > 0 && text[start - 1] != Char('\n')))
                return false;
            if (end != text.size() && (end + 1 >= text.size() || text[end] != Char('\r')
                                       || text[end + 1] != Char('\n')))
                return false;
            for (qsizetype i = 0; i < length; ++i) {
                if (text[start + i] != Char(word[i]))
                    return false;
            }
            return true;
        };
        // Only a BEGIN while closed and an END while open count, so a stray END is passed over and
        // an unclosed event adds nothing.
        qsizetype events = 0;
        bool open = false;
        // The search resumes after the match, since "VEVENT" cannot overlap itself.
        for (qsizetype at = find(text, 0); at >= 0; at = find(text, at + 6)) {
            if (!open && isLine(at, "BEGIN:", 6)) {
                open = true;
            } else if (open && isLine(at, "END:", 4)) {
                open = false;
                ++events;
            }
        }
        // Example: 300 events in 12800 characters reserve 200 places, since 12800 / 64 is 200.
        m_events.reserve(std::min(events, text.size() / 64));
    }

    // Every line reaches both block trackers, so an event and a time zone can be open at once.
    // Each calendar property takes the first line anywhere in the text whose name starts with it,
    // lines inside blocks included.
    void take(QStringView name, QStringView value)
    {
        if (!m_productId && name.startsWith(u"PRODID"))
            m_productId = value.toString();
        if (!m_method && name.startsWith(u"METHOD"))
            m_method = value.toString();
        if (!m_calendarScale && name.startsWith(u"CALSCALE"))
            m_calendarScale = value.toString();

        const bool begins = name == u"BEGIN";
        const bool ends = name == u"END";
        takeEventLine(name, value, begins, ends);
        takeTimeZoneLine(name, value, begins, ends);
    }

    // There is no calendar without a PRODID whose segments() is non-empty. Otherwise the events
    // and zones are moved out, so this is called once.
    std::optional<ICalendar> finish()
    {
        if (!m_productId)
            return std::nullopt;
        ICalendar calendar;
        calendar.productId.raw = std::move(*m_productId);
        if (calendar.productId.segments().isEmpty())
            return std::nullopt;
        calendar.method = std::move(m_method);
        calendar.calendarScale = std::move(m_calendarScale);
        calendar.events = std::move(m_events);
        calendar.timeZones = std::move(m_zones);
        return calendar;
    }

private:
    // memmem searches raw octets and returns a pointer, which is turned here into an index, or -1
    // when nothing is found.
    static qsizetype find(QByteArrayView text, qsizetype from)
    {
        const void *at = memmem(text.data() + from, size_t(text.size() - from), "VEVENT", 6);
        return at ? static_cast<const char *>(at) - text.data() : -1;
    }
    static qsizetype find(QStringView text, qsizetype from)
    {
        return text.indexOf(u"VEVENT", from);
    }

    // An event opens on BEGIN:VEVENT only when none is open, with fresh nesting state. Its lines
    // go straight to the builder until the first BEGIN of another block; from then on they pass
    // through m_nesting, which lets through only lines outside every nested block. Any END:VEVENT
    // closes the event, whether or not nested blocks are still open.
    void takeEventLine(QStringView name, QStringView value, bool begins, bool ends)
    {
        const bool isEvent = value == Constant::Component::vEvent;
        if (!m_event) {
            if (!begins || !isEvent)
                return;
            m_event.emplace(m_texts);
            m_eventNested = false;
            m_nesting.clear();
        }
        // The BEGIN that sets the flag is then itself fed to m_nesting, which opens its block.
        if (!m_eventNested && begins && !isEvent)
            m_eventNested = true;
        if (!m_eventNested || m_nesting.isOwnLine(name, value))
            m_event->take(name, value);
        if (ends && isEvent) {
            m_events.append(m_event->finish());
            m_event.reset();
        }
    }

    // Lines are copied because the views last only until the next line. Lines before the first
    // nested BEGIN, BEGIN:VTIMEZONE included, go to properties. That BEGIN and every later line,
    // END:VTIMEZONE included, go to childProperties. parseTimeZone then reads TZID from properties
    // and the STANDARD and DAYLIGHT blocks from childProperties.
    void takeTimeZoneLine(QStringView name, QStringView value, bool begins, bool ends)
    {
        const bool isZone = value == Constant::Component::vTimeZone;
        if (!m_zone) {
            if (!begins || !isZone)
                return;
            m_zone.emplace();
        }
        if (!m_zoneNested && begins && !isZone)
            m_zoneNested = true;
        (m_zoneNested ? m_zone->childProperties : m_zone->properties)
            .append(ContentLine{name.toString(), value.toString()});
        if (ends && isZone) {
            // A zone without a TZID is dropped.
            if (auto zone = ICParser::parseTimeZone(*m_zone))
                m_zones.append(std::move(*zone));
            m_zone.reset();
            // The nested flag is reset when a zone closes, not when one opens.
            m_zoneNested = false;
        }
    }

    SharedTexts m_texts;
    std::optional<QString> m_productId;
    std::optional<QString> m_method;
    std::optional<QString> m_calendarScale;

    // Present only while an event is open.
    std::optional<EventBuilder> m_event;
    bool m_eventNested = false;
    detail::NestedBlocks m_nesting;
    QList<ICEvent> m_events;

    std::optional<ICComponent> m_zone;
    bool m_zoneNested = false;
    QList<ICTimeZone> m_zones;
};

} // namespace

// The reserve pass scans the text on its own before the line walk begins.
std::optional<ICalendar> ICParser::parseCalendar(QStringView text)
{
    CalendarReader reader;
    reader.expectEventsIn(text);
    detail::readContentLines(text, [&](QStringView name, QStringView value) { reader.take(name, value); });
    return reader.finish();
}

std::optional<ICalendar> ICParser::parseCalendar(QByteArrayView utf8)
{
    CalendarReader reader;
    reader.expectEventsIn(utf8);
    // Octets that are not UTF-8 fail the whole calendar, even after some lines were taken.
    if (!detail::readContentLines(utf8, [&](QStringView name, QStringView value) { reader.take(name, value); }))
        return std::nullopt;
    return reader.finish();
}

// Lines given as a list get no reserve pass.
std::optional<ICalendar> ICParser::parseCalendar(const QList<ContentLine> &lines)
{
    CalendarReader reader;
    for (const ContentLine &line : lines)
        reader.take(line.name, line.value);
    return reader.finish();
}

QList<ICEvent> ICParser::parseEvents(const QList<ICComponent> &components)
{
    QList<ICEvent> events;
    events.reserve(components.size());
    for (const ICComponent &component : components)
        events.append(parseEvent(component));
    return events;
}

// Each call has its own SharedTexts, so nothing is shared between events read this way. The
// component's own lines come before the own lines among childProperties, so the first-line rule
// favours properties.
ICEvent ICParser::parseEvent(const ICComponent &component)
{
    SharedTexts texts;
    EventBuilder builder(texts);
    for (const ContentLine &line : component.properties)
        builder.take(line.name, line.value);
    // A fresh NestedBlocks, because childProperties begin at the block's first nested BEGIN, where
    // its tracking starts.
    detail::NestedBlocks nesting;
    for (const ContentLine &line : component.childProperties) {
        if (nesting.isOwnLine(line.name, line.value))
            builder.take(line.name, line.value);
    }
    return builder.finish();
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
    // A fresh table per call, so nothing is shared between attendees read this way.
    SharedTexts texts;
    return attendeeOf(line.name, line.value, texts);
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
    // Absent, not empty, when no line matches. Names keep their parameters and are stored without
    // the shared table.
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

// Only the first STANDARD and the first DAYLIGHT blocks are read; either is absent when it is
// missing or unreadable.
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

// DTSTART, TZOFFSETTO and TZOFFSETFROM are all required; TZNAME and RRULE are optional, and the
// offsets are kept as written.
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
    // Only the onset's date-time is kept from the parsed DTSTART.
    return ICSubTimeZone{dtStart->date, firstRule(lines), firstValue(lines, u"TZNAME"),
                         *offsetFrom, *offsetTo};
}

} // namespace iCalendarParser
