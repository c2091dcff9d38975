/*
 * Reads an optional sign followed by ASCII digits into a qint64, returning nothing for an empty
 * text, a lone sign, any other character, or a value outside the qint64 range.
 */
#include "service/WholeNumber.h"

#include <limits>

std::optional<qint64> wholeNumber(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number so that the lowest qint64 fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checks whether value * 10 - digit would fall below the minimum before it is computed;
        // the truncating division rounds toward zero, which matches the negative bound exactly.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // Example: "9223372036854775808" builds the lowest qint64, which has no positive counterpart,
    // so it is refused; with a leading "-" the same digits are kept.
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}
