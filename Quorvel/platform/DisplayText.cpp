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
