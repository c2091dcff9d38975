#pragma once

#include <QString>

#include <optional>

// A whole decimal number as ids travel in texts: an optional sign, then ASCII
// digits only, within 64 bits; nothing for any other text (a blank, a space, a
// decimal point, a number too large).
std::optional<qint64> wholeNumber(const QString &text);
