#pragma once

#include "service/Sprint.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

// The week query's answer read straight from its bytes: a busy week brings
// thousands of items, and building a JSON document of them first, then
// looking every member up in it, costs more than the rest of a week switch.
//
// Only an answer of the usual form is read here: {"data": {"Sprint": [...]},
// "success": true or false}, each item with the members the query selects.
// For anything else (members only the client writes, a type that is not the
// expected one, a value or a text that might not be valid JSON) it gives
// nothing, and SprintSearchResponse::fromBytes decodes the answer through
// the JSON document instead, with its errors. What it gives is what that
// decoding gives. Repeated texts (days, hours, people, projects, titles of
// shared items) are kept once and shared by every item that has them.
namespace WeekAnswer {

std::optional<SprintSearchResponse> read(QByteArrayView answer);

} // namespace WeekAnswer
