#include "kit/PrefRules.h"

#include "platform/DisplayText.h"
#include "platform/Settings.h"

#include <cmath>

namespace PrefRules {

namespace {

// Slots of the panel are never negative (its readings keep them in 0..47).
QString minutesOf(int slot)
{
    // An even slot starts on the hour and an odd one at half past: slot 17 gives "30".
    return slot % 2 == 0 ? QStringLiteral("00") : QStringLiteral("30");
}

QString unpaddedLabel(int slot)
{
    return QString::number(slot / 2) + u'h' + minutesOf(slot);
}

} // namespace

QString slotLabel(int slot)
{
    // Slot 16 gives "08h00", slot 19 gives "09h30".
    return QStringLiteral("%1h").arg(slot / 2, 2, 10, QLatin1Char('0')) + minutesOf(slot);
}

QString slotRangeLabel(int slot)
{
    // Slot 18 gives "9h00 - 9h30"; slot 47 gives "23h30 - 24h00".
    return unpaddedLabel(slot) + QStringLiteral(" - ") + unpaddedLabel(slot + 1);
}

bool canStepUp(double value, StepBounds bounds)
{
    // The comparison is strict: a value at its bound cannot step further that way.
    return value < bounds.high;
}

bool canStepDown(double value, StepBounds bounds)
{
    return value > bounds.low;
}

double steppedUp(double value, StepBounds bounds)
{
    if (!canStepUp(value, bounds))
        return value;
    // A value below the range jumps to low: 5 under calStartBounds becomes max(6, 12) = 12.
    return std::min(std::max(value + 1, bounds.low), bounds.high);
}

double steppedDown(double value, StepBounds bounds)
{
    if (!canStepDown(value, bounds))
        return value;
    // Over the range it drops to high: 50 under calEndBounds becomes min(49, 42) = 42.
    return std::max(std::min(value - 1, bounds.high), bounds.low);
}

UserSettings::CalHours panelCalHours(const QString &text)
{
    const UserSettings::CalHours hours = UserSettings::readCalHours(text);
    // A day has 48 half-hour slots, 0..47.
    const auto inDay = [](int slot) { return slot >= 0 && slot <= 47; };
    if (!inDay(hours.first) || !inDay(hours.last) || hours.last < hours.first)
        return {};
    return hours;
}

UserSettings::CalHours panelCalHours()
{
    return panelCalHours(Settings::instance().string(Keys::calHours));
}

QString calHoursWithStart(int first)
{
    // With 16..38 stored, moving the start to 17 writes {17, 38}.
    return UserSettings::writeCalHours({first, panelCalHours().last});
}

QString calHoursWithEnd(int last)
{
    return UserSettings::writeCalHours({panelCalHours().first, last});
}

std::optional<User> storedUser(const QList<User> &users, const QString &userId)
{
    for (const User &user : users) {
        // The first match wins; later duplicates are ignored.
        if (user.id == userId)
            return user;
    }
    return std::nullopt;
}

QString accountEmail(const GoogleAccount &account)
{
    return account.email ? displayExcerpt(*account.email) : QStringLiteral("Inconnu");
}

QString googleButtonTitle(const std::optional<GoogleAccount> &account)
{
    if (!account)
        return QStringLiteral("Connexion Google Calendar");
    // The newline puts the address on the button's second line.
    return QStringLiteral("Déconnexion Google Calendar\n") + accountEmail(*account);
}

QString googleAccountLine(const std::optional<GoogleAccount> &account)
{
    if (!account)
        return {};
    return QStringLiteral("(") + accountEmail(*account) + QStringLiteral(")");
}

QStringList calendarScopes()
{
    return {QStringLiteral("https://www.googleapis.com/auth/calendar"),
            QStringLiteral("https://www.googleapis.com/auth/calendar.events")};
}

} // namespace PrefRules
