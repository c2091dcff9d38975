/*
 * Builds an ICRRule from an RRULE value. parseRRule cuts the value into NAME=VALUE parts with
 * propertyParameters and needs a readable FREQ before it builds the rule. It then passes every
 * part to parseRRuleParts, which fills one field for each known name. List parts go through
 * parseIntList or parseRRuleDays, which keep only the entries that read.
 */
#include "ICRecurrence.h"

#include "ICDateValues.h"

namespace iCalendarParser {

std::optional<ICRRule> parseRRule(QStringView /*name*/, QStringView value)
{
    const QList<Parameter> parts = propertyParameters(value);
    std::optional<ICRRule::Frequency> frequency;
    // Only the first FREQ part counts. A later FREQ is ignored, because parseRRuleParts has no
    // FREQ branch.
    for (const Parameter &part : parts) {
        if (part.name == u"FREQ") {
            frequency = frequencyFromText(part.value);
            break;
        }
    }
    if (!frequency)
        return std::nullopt;
    ICRRule rule(*frequency);
    // Parts are applied in the order written, so a repeated name keeps its last value. Of COUNT
    // and UNTIL, the last one that reads clears the other.
    for (const Parameter &part : parts)
        parseRRuleParts(part, rule);
    return rule;
}

void parseRRuleParts(const Parameter &part, ICRRule &rule)
{
    const QString &name = part.name;
    const QStringView value(part.value);
    if (name == u"INTERVAL") {
        // An INTERVAL that does not read sets interval back to absent instead of keeping an
        // earlier value.
        rule.interval = parseInteger(value);
    } else if (name == u"UNTIL") {
        rule.setUntil(parseDateTime(u"UNTIL", value));
    } else if (name == u"COUNT") {
        rule.setCount(parseInteger(value));
    } else if (name == u"BYSECOND") {
        rule.bySecond = parseIntList(value);
    } else if (name == u"BYMINUTE") {
        rule.byMinute = parseIntList(value);
    } else if (name == u"BYHOUR") {
        rule.byHour = parseIntList(value);
    } else if (name == u"BYDAY") {
        rule.byDay = parseRRuleDays(value);
    } else if (name == u"BYMONTHDAY") {
        rule.byDayOfMonth = parseIntList(value);
    } else if (name == u"BYYEARDAY") {
        rule.byDayOfYear = parseIntList(value);
    } else if (name == u"BYWEEKNO") {
        rule.byWeekOfYear = parseIntList(value);
    } else if (name == u"BYMONTH") {
        rule.byMonth = parseIntList(value);
    } else if (name == u"BYSETPOS") {
        rule.bySetPos = parseIntList(value);
    } else if (name == u"WKST") {
        rule.startOfWorkweek = dayOfWeekFromText(value);
    }
}

IntList parseIntList(QStringView text)
{
    IntList numbers;
    for (QStringView entry : text.split(u',')) {
        if (const auto number = parseInteger(entry))
            numbers.append(*number);
    }
    // A list with no readable entry is still returned, so the rule's field is present but empty.
    return numbers;
}

QList<ICRRule::Day> parseRRuleDays(QStringView text)
{
    QList<ICRRule::Day> days;
    for (QStringView entry : text.split(u',')) {
        if (const auto day = parseByDayEntry(entry))
            days.append(*day);
    }
    return days;
}

std::optional<ICRRule::Day> parseByDayEntry(QStringView entry)
{
    // A single character cannot hold a two-letter weekday code.
    if (entry.size() < 2)
        return std::nullopt;
    // Example "-1FR": the last two characters "FR" give friday, and the rest, "-1", is the
    // ordinal. Lowercase "fr" gives no weekday, so the entry is dropped.
    const auto weekday = dayOfWeekFromText(entry.last(2));
    if (!weekday)
        return std::nullopt;
    const QStringView ordinal = entry.first(entry.size() - 2);
    if (ordinal.isEmpty())
        return ICRRule::Day(*weekday);
    return ICRRule::Day(parseInteger(ordinal), *weekday);
}

} // namespace iCalendarParser
