#pragma once

#include "import/ICSparser.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <optional>

// Windows time-zone names, as calendar servers running on Windows write them in
// TZID parameters, mapped to the IANA zones the platform knows.
class ICSParser::TZConvert
{
public:
    TZConvert() = delete;

    // Windows name -> IANA identifier. Look-ups are exact: letter case, spaces,
    // dots and parentheses all count.
    static const QHash<QString, QByteArray> &table();

    static std::optional<QByteArray> ianaName(const QString &windowsName);

    // The zone a TZID stands for when the time-zone database does not know the
    // TZID itself but the table does; nothing for any other text.
    static std::optional<QTimeZone> zoneFor(const QString &tzId);
};
