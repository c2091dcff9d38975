#include "platform/DisplayText.h"

#include <algorithm>

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F
           || c == 0x061C;
}

QString displayText(const QString &text)
{
    // Every one of them is in the Basic Multilingual Plane: one code unit each.
    const auto control = [](QChar c) { return isDirectionControl(c.unicode()); };
    if (std::none_of(text.cbegin(), text.cend(), control))
        return text;
    QString shown = text;
    shown.removeIf(control);
    return shown;
}

namespace {

// Its first `limit` characters, never half of a pair of surrogates, and "…".
QString cut(QStringView text, qsizetype limit)
{
    qsizetype end = std::min(text.size(), limit);
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    QString out;
    out.reserve(end + 1);
    out.append(text.first(end));
    out.append(QChar(0x2026));
    return out;
}

} // namespace

QString boundedText(const QString &text, qsizetype limit)
{
    return text.size() <= limit ? text : cut(text, limit);
}

QString displayExcerpt(QStringView text, bool goesOn)
{
    // One character past the bound tells whether the text goes on.
    const qsizetype head = std::min(text.size(), maxShownText + 1);
    const QString shown = displayText(text.first(head).toString());
    if (!goesOn && head == text.size() && shown.size() <= maxShownText)
        return shown;
    return cut(shown, maxShownText);
}
