/*
 * Turns a parsed calendar into indented JSON text, and reads calendar bytes through the reader's
 * line-end normalisation. A private JsonWriter appends tokens straight into one caller-owned
 * QByteArray. It keeps a stack of item counts, one per open container, which decides commas, line
 * breaks and indentation. The write* helpers walk the records top-down: each opens an object or
 * array, emits its members through writeIf so that absent optionals drop out entirely, and closes
 * it again. calendarJsonText drives the walk from the calendar object and adds the final line
 * feed, and instantText gives the UTC text that every instant member shares.
 */
#include "ICSDump.h"

#include "ICContentLines.h"
#include "ICParser.h"

#include <QStringEncoder>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace iCalendarParser;

namespace icsdump {

namespace {

// Indented JSON written straight into a byte buffer: four spaces a level, ": " after a
// member name, "[]" and "{}" for empty containers. The caller writes members in the order
// it wants them (here alphabetical, as the records' golden files have them).
class JsonWriter
{
public:
    // Only a reference is held, so the buffer must outlive the writer.
    explicit JsonWriter(QByteArray &out) : m_out(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // The key takes the separator and indentation for its member and sets m_afterKey. The value
    // call that must follow then lands on the same line after ": " instead of starting a new item.
    void key(QStringView name)
    {
        beforeItem();
        appendString(name);
        m_out.append(": ", 2);
        m_afterKey = true;
    }
    void key(const char16_t *name) { key(QStringView(name)); }

    void string(QStringView text)
    {
        beforeItem();
        appendString(text);
    }
    void ascii(const char *text)
    {
        beforeItem();
        m_out.append('"').append(text).append('"');
    }
    void integer(qint64 number)
    {
        beforeItem();
        // 24 bytes cover the longest qint64 text, "-9223372036854775808", which is 20 characters
        // plus the terminator.
        char digits[24];
        const int length = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
        m_out.append(digits, length);
    }
    void raw(QByteArrayView text)
    {
        beforeItem();
        m_out.append(text);
    }

private:
    // Decides what goes before each value or container. Nothing goes right after a key, and
    // nothing at top level. Otherwise a comma is written unless this is the container's first
    // item, then a line break. The post-increment counts the item: the second item in an object
    // sees 1, writes ',' and leaves the count at 2.
    void beforeItem()
    {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_items.empty())
            return;
        if (m_items.back()++ > 0)
            m_out.append(',');
        newLine();
    }

    // Indents by four spaces per open container, copying at most 32 spaces at a time; at depth 10
    // the 40 spaces go out as 32, then 8.
    void newLine()
    {
        m_out.append('\n');
        static constexpr char spaces[] = "                                ";
        for (qsizetype left = qsizetype(m_items.size()) * 4; left > 0; left -= sizeof spaces - 1)
            m_out.append(spaces, std::min<qsizetype>(left, sizeof spaces - 1));
    }

    // The bracket counts as an item of the enclosing container before a fresh zero count is pushed
    // for its own contents.
    void open(char bracket)
    {
        beforeItem();
        m_out.append(bracket);
        m_items.push_back(0);
    }

    // The count is popped before the line break, so the closing bracket is indented to the
    // enclosing level. A container that got no items closes on the same line, giving "[]" or "{}".
    void close(char bracket)
    {
        const bool empty = m_items.back() == 0;
        m_items.pop_back();
        if (!empty)
            newLine();
        m_out.append(bracket);
    }

    // Quotes, backslashes and control characters are escaped; everything else is written
    // as UTF-8, a run of plain characters at a time.
    void appendString(QStringView text)
    {
        m_out.append('"');
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            // Only code units below 0x20, quotes and backslashes split a run, so a surrogate pair
            // is never cut and each run can be encoded on its own.
            if (c >= 0x20 && c != u'"' && c != u'\\')
                continue;
            appendUtf8(text.sliced(runStart, i - runStart));
            runStart = i + 1;
            switch (c) {
            case u'"': m_out.append("\\\"", 2); break;
            case u'\\': m_out.append("\\\\", 2); break;
            case u'\n': m_out.append("\\n", 2); break;
            case u'\r': m_out.append("\\r", 2); break;
            case u'\t': m_out.append("\\t", 2); break;
            case u'\b': m_out.append("\\b", 2); break;
            case u'\f': m_out.append("\\f", 2); break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                m_out.append(escape, 6);
            }
            }
        }
        appendUtf8(text.sliced(runStart));
        m_out.append('"');
    }

    // Encodes straight into the buffer. It is first grown by three bytes per UTF-16 unit, the most
    // UTF-8 needs (a surrogate pair takes 4 bytes for 2 units), then cut back to where the encoder
    // stopped. For example, "é" reserves 3 bytes and keeps 2.
    void appendUtf8(QStringView run)
    {
        if (run.isEmpty())
            return;
        const qsizetype start = m_out.size();
        m_out.resize(start + run.size() * 3);
        QStringEncoder encoder(QStringEncoder::Utf8);
        char *end = encoder.appendToBuffer(m_out.data() + start, run);
        m_out.truncate(end - m_out.constData());
    }

    QByteArray &m_out;
    std::vector<qsizetype> m_items; // items written so far in each open container
    // Set by key() and cleared by the next value, so that value skips its comma and line break.
    bool m_afterKey = false;
};

// Written through raw() rather than string(), since instantText yields ASCII with nothing to
// escape.
void writeInstant(JsonWriter &json, const QDateTime &instant)
{
    json.raw('"' + instantText(instant) + '"');
}

// For an absent value, writes nothing, not even the key. Otherwise writes the key, then the
// unwrapped value through the given writer, so callers can list members in output order whether
// they are optional or not.
template <typename T, typename Write>
void writeIf(JsonWriter &json, const char16_t *name, const std::optional<T> &value, Write write)
{
    if (!value)
        return;
    json.key(name);
    write(json, *value);
}

void writeText(JsonWriter &json, const QString &text)
{
    json.string(text);
}

void writeInteger(JsonWriter &json, qint64 number)
{
    json.integer(number);
}

void writeIntegers(JsonWriter &json, const IntList &numbers)
{
    json.beginArray();
    for (const qint64 number : numbers)
        json.integer(number);
    json.endArray();
}

void writeDictionary(JsonWriter &json, const NonStandardProperties &properties)
{
    json.beginObject();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        json.key(it.key());
        json.string(it.value());
    }
    json.endObject();
}

// The date is the UTC instant text. The type is "date" only for DateTimeType::date and "dateTime"
// for any other type.
void writeDateTime(JsonWriter &json, const ICDateTime &value)
{
    json.beginObject();
    json.key(u"date");
    writeInstant(json, value.date);
    json.key(u"type");
    json.ascii(value.type == DateTimeType::date ? "date" : "dateTime");
    writeIf(json, u"tzId", value.tzId, writeText);
    json.endObject();
}

void writeDays(JsonWriter &json, const QList<ICRRule::Day> &days)
{
    json.beginArray();
    for (const ICRRule::Day &day : days) {
        json.beginObject();
        json.key(u"dayOfWeek");
        json.string(caseName(day.dayOfWeek));
        writeIf(json, u"week", day.week, writeInteger);
        json.endObject();
    }
    json.endArray();
}

// Only frequency is always present; count and until come from accessor calls rather than fields.
void writeRule(JsonWriter &json, const ICRRule &rule)
{
    json.beginObject();
    writeIf(json, u"byDay", rule.byDay, writeDays);
    writeIf(json, u"byDayOfMonth", rule.byDayOfMonth, writeIntegers);
    writeIf(json, u"byDayOfYear", rule.byDayOfYear, writeIntegers);
    writeIf(json, u"byHour", rule.byHour, writeIntegers);
    writeIf(json, u"byMinute", rule.byMinute, writeIntegers);
    writeIf(json, u"byMonth", rule.byMonth, writeIntegers);
    writeIf(json, u"bySecond", rule.bySecond, writeIntegers);
    writeIf(json, u"bySetPos", rule.bySetPos, writeIntegers);
    writeIf(json, u"byWeekOfYear", rule.byWeekOfYear, writeIntegers);
    writeIf(json, u"count", rule.count(), writeInteger);
    json.key(u"frequency");
    json.string(caseName(rule.frequency));
    writeIf(json, u"interval", rule.interval, writeInteger);
    writeIf(json, u"startOfWorkweek", rule.startOfWorkweek,
            [](JsonWriter &out, ICRRule::DayOfWeek day) { out.string(caseName(day)); });
    writeIf(json, u"until", rule.until(), writeDateTime);
    json.endObject();
}

// Returns an empty name for a value outside the listed cases.
const char *statusName(ParticipationStatus status)
{
    switch (status) {
    case ParticipationStatus::needsAction:
        return "needsAction";
    case ParticipationStatus::accepted:
        return "accepted";
    case ParticipationStatus::declined:
        return "declined";
    case ParticipationStatus::tenative:
        return "tenative";
    }
    return "";
}

void writeAttendee(JsonWriter &json, const ICAttendee &attendee)
{
    json.beginObject();
    writeIf(json, u"cname", attendee.cname, writeText);
    writeIf(json, u"email", attendee.email, writeText);
    writeIf(json, u"nonStandardProperties", attendee.nonStandardProperties, writeDictionary);
    writeIf(json, u"participationStatus", attendee.participationStatus,
            [](JsonWriter &out, ParticipationStatus status) { out.ascii(statusName(status)); });
    json.endObject();
}

void writeAttendees(JsonWriter &json, const QList<ICAttendee> &attendees)
{
    json.beginArray();
    for (const ICAttendee &attendee : attendees)
        writeAttendee(json, attendee);
    json.endArray();
}

void writeOptionalInstant(JsonWriter &json, const QDateTime &instant)
{
    writeInstant(json, instant);
}

// Written fully encoded, so characters outside ASCII come out percent-encoded.
void writeUrl(JsonWriter &json, const QUrl &url)
{
    json.string(url.toString(QUrl::FullyEncoded));
}

// dtStamp, type and uid are always written; every other member only when present.
void writeEvent(JsonWriter &json, const ICEvent &event)
{
    json.beginObject();
    writeIf(json, u"attendees", event.attendees, writeAttendees);
    writeIf(json, u"classification", event.classification, writeText);
    writeIf(json, u"description", event.description, writeText);
    writeIf(json, u"dtCreated", event.dtCreated, writeOptionalInstant);
    writeIf(json, u"dtEnd", event.dtEnd, writeDateTime);
    json.key(u"dtStamp");
    writeInstant(json, event.dtStamp);
    writeIf(json, u"dtStart", event.dtStart, writeDateTime);
    writeIf(json, u"lastModified", event.lastModified, writeOptionalInstant);
    writeIf(json, u"location", event.location, writeText);
    writeIf(json, u"nonStandardProperties", event.nonStandardProperties, writeDictionary);
    writeIf(json, u"organizer", event.organizer, writeText);
    writeIf(json, u"priority", event.priority, writeInteger);
    writeIf(json, u"recurrenceId", event.recurrenceId, writeDateTime);
    writeIf(json, u"recurrenceRule", event.recurrenceRule, writeRule);
    writeIf(json, u"sequence", event.sequence, writeInteger);
    writeIf(json, u"status", event.status, writeText);
    writeIf(json, u"summary", event.summary, writeText);
    writeIf(json, u"timeTransparency", event.timeTransparency, writeText);
    json.key(u"type");
    json.ascii("event");
    json.key(u"uid");
    json.string(event.uid);
    writeIf(json, u"url", event.url, writeUrl);
    json.endObject();
}

// dtStart and both offsets are always written, with the offsets as their stored text.
void writeSubTimeZone(JsonWriter &json, const ICSubTimeZone &block)
{
    json.beginObject();
    json.key(u"dtStart");
    writeInstant(json, block.dtStart);
    writeIf(json, u"recurrenceRule", block.recurrenceRule, writeRule);
    writeIf(json, u"timeZoneName", block.timeZoneName, writeText);
    json.key(u"timeZoneOffsetFrom");
    json.string(block.timeZoneOffsetFrom);
    json.key(u"timeZoneOffsetTo");
    json.string(block.timeZoneOffsetTo);
    json.endObject();
}

void writeTimeZone(JsonWriter &json, const ICTimeZone &zone)
{
    json.beginObject();
    writeIf(json, u"daylight", zone.daylight, writeSubTimeZone);
    writeIf(json, u"nonStandardProperties", zone.nonStandardProperties, writeDictionary);
    writeIf(json, u"standard", zone.standard, writeSubTimeZone);
    json.key(u"timeZoneId");
    json.string(zone.timeZoneId);
    writeIf(json, u"timeZoneUrl", zone.timeZoneUrl, writeUrl);
    json.key(u"type");
    json.ascii("timeZone");
    json.endObject();
}

} // namespace

// Converts to UTC and drops milliseconds. Qt has no year 0, so negative years are shifted by one:
// 1 BC (-1) becomes 0000, and 2 BC becomes -0001 through the signed five-wide form. That form also
// gives +10000 for year 10000.
QByteArray instantText(const QDateTime &instant)
{
    const QDateTime utc = instant.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    const int year = date.year() < 0 ? date.year() + 1 : date.year();
    char text[40];
    const int length = std::snprintf(text, sizeof text,
                                     year >= 0 && year <= 9999 ? "%04d-%02d-%02dT%02d:%02d:%02dZ"
                                                               : "%+05d-%02d-%02dT%02d:%02d:%02dZ",
                                     year, date.month(), date.day(), time.hour(), time.minute(),
                                     time.second());
    return QByteArray(text, length);
}

std::optional<ICalendar> readCalendar(QByteArrayView fileBytes)
{
    // The byte form joins folds before decoding, so a character cut by a fold survives.
    return ICParser::parseCalendar(QByteArrayView(normalisedLineEnds(fileBytes)));
}

QByteArray calendarJsonText(const std::optional<ICalendar> &calendar)
{
    if (!calendar)
        return QByteArrayLiteral("null\n");
    QByteArray out;
    // Records take about as much room as JSON as the lines they came from.
    out.reserve(4096 + calendar->events.size() * 2048);
    // events, productId, timeZones and version are written even when empty, with an empty list as
    // "[]"; only calendarScale and method can drop out.
    JsonWriter json(out);
    json.beginObject();
    writeIf(json, u"calendarScale", calendar->calendarScale, writeText);
    json.key(u"events");
    json.beginArray();
    for (const ICEvent &event : calendar->events)
        writeEvent(json, event);
    json.endArray();
    writeIf(json, u"method", calendar->method, writeText);
    json.key(u"productId");
    json.beginObject();
    json.key(u"raw");
    json.string(calendar->productId.raw);
    json.key(u"segments");
    json.beginArray();
    // productId is written both as its raw text and as the list that segments() returns.
    for (const QString &segment : calendar->productId.segments())
        json.string(segment);
    json.endArray();
    json.endObject();
    json.key(u"timeZones");
    json.beginArray();
    for (const ICTimeZone &zone : calendar->timeZones)
        writeTimeZone(json, zone);
    json.endArray();
    json.key(u"version");
    json.string(calendar->version);
    json.endObject();
    out.append('\n');
    return out;
}

} // namespace icsdump
