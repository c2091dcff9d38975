#include "service/Colors.h"

#include <cmath>

QString hexString(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("#000000");
    const QColor rgb = color.toRgb();
    const auto part = [](float f) {
        const double v = qBound(0.0, double(f), 1.0) * 255.0;
        // QColor keeps 16 bits per channel, so a component read from "#3F…" comes
        // back a hair under 63; that is still 63, not 62.
        const double nearest = std::round(v);
        return int(std::fabs(v - nearest) < 1e-3 ? nearest : std::floor(v));
    };
    return QStringLiteral("#%1%2%3")
        .arg(part(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(part(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(part(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}
