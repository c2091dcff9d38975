#pragma once

#include "kit/UserSettings.h"
#include "platform/GoogleSignIn.h"
#include "service/User.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

// The preferences panel's decisions, apart from any widget: hour labels, the
// steppers' bounds and what they store, the users offered, the texts of the
// Google button.
namespace PrefRules {

// "08h00": the start of half-hour slot n (hour padded to two digits).
QString slotLabel(int slot);
// "9h00 - 9h30": the slot's start and end, hours unpadded.
QString slotRangeLabel(int slot);

// A stepper's bounds, both included. A value outside them (stored by other
// means) is shown as it is; a step always moves towards the bounds and never
// past them, and a step that would move nowhere is not offered.
struct StepBounds {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
};
bool canStepUp(double value, StepBounds bounds);
bool canStepDown(double value, StepBounds bounds);
double steppedUp(double value, StepBounds bounds);   // by 1
double steppedDown(double value, StepBounds bounds); // by 1

inline constexpr StepBounds calStartBounds{12, 23};
inline constexpr StepBounds calEndBounds{34, 42};
// Font sizes have no upper bound; below one point nothing can be drawn.
inline constexpr StepBounds fontSizeBounds{1, std::numeric_limits<double>::infinity()};

// "calHours" as the panel reads it: a value written from outside whose slots
// lie outside 0..47 or whose end comes before its start reads as 16 and 38.
UserSettings::CalHours panelCalHours(const QString &text);
UserSettings::CalHours panelCalHours(); // the stored value
// What one stepper stores: its own new slot, and the other bound read back
// from the stored text.
QString calHoursWithStart(int first);
QString calHoursWithEnd(int last);

// The first person of the whole list whose id is `userId`.
std::optional<User> storedUser(const QList<User> &users, const QString &userId);

// The account's e-mail address as shown (its start, for one of any length),
// "Inconnu" without a profile.
QString accountEmail(const GoogleAccount &account);
// "Connexion Google Calendar", or "Déconnexion Google Calendar\n<e-mail>".
QString googleButtonTitle(const std::optional<GoogleAccount> &account);
// "(<e-mail>)" under the button while signed in; empty otherwise.
QString googleAccountLine(const std::optional<GoogleAccount> &account);

// The additional scopes of the Google sign-in: the calendar, then its events.
QStringList calendarScopes();

} // namespace PrefRules
