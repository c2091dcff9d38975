#pragma once

#include "ICContentLines.h"
#include "ICRRule.h"

#include <QList>
#include <QStringView>

#include <optional>

namespace iCalendarParser {

// The rule of an RRULE value; absent without a FREQ part of a known frequency. The
// property name (with its parameters) does not matter.
std::optional<ICRRule> parseRRule(QStringView name, QStringView value);

// Applies one NAME=VALUE part to the rule being built; unknown names change nothing.
void parseRRuleParts(const Parameter &part, ICRRule &rule);

// The integers of a comma-separated list; entries that are not integers are dropped.
IntList parseIntList(QStringView text);

// The days of a comma-separated BYDAY list; entries that are not days are dropped.
QList<ICRRule::Day> parseRRuleDays(QStringView text);

// "MO", "1MO", "-1FR": the weekday from the last two letters, the ordinal from the rest
// (a weekday whose ordinal does not read is kept without one).
std::optional<ICRRule::Day> parseByDayEntry(QStringView entry);

} // namespace iCalendarParser
