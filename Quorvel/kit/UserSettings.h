#pragma once

#include "service/User.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

// Reading and writing the settings whose stored texts carry half-hour slots,
// and the user's entity. Slot n is the half hour starting n/2 hours after
// midnight. Readers read the stored text afresh at every call.
namespace UserSettings {

// The one number parser of the settings: a whole decimal number, optionally
// signed, nothing else around it ("14 " and "1a" are no numbers).
std::optional<int> parseWholeNumber(QStringView text);

// "calHours": the first and the last slot shown, both included.
struct CalHours {
    int first = 16;
    int last = 38;
    // first..last ascending; empty when last < first.
    QList<int> slotRange() const;
    friend bool operator==(const CalHours &, const CalHours &) = default;
};

// Cut at ",", empty and non-numeric parts dropped; first number or 16, last
// number or 38.
CalHours readCalHours(const QString &text);
QString writeCalHours(const CalHours &hours);
CalHours calHours();                  // the stored value
void storeCalHours(const CalHours &hours);

// "hoursOff": one group of working slots per weekday, Monday first. Empty
// groups keep their place; an empty text holds no groups; groups past the
// fifth are kept as they are.
using WorkingSlots = QList<QList<int>>;
WorkingSlots readHoursOff(const QString &text);
QString writeHoursOff(const WorkingSlots &groups);
WorkingSlots hoursOff();              // the stored value
void storeHoursOff(const WorkingSlots &groups);

// Working slots of weekday `day` (0 Monday … 4 Friday); none when the text has
// no group for it.
QList<int> workingSlots(const WorkingSlots &groups, int day);

// Turns `slot` of weekday `day` on (appended at the end of its group) or off
// (every occurrence removed). True when the slot is now on. A weekday without
// a group is left alone and gives false.
bool toggleWorkingSlot(WorkingSlots &groups, int day, int slot);

// "fontSize": the base text size of the week's items, in points. A stored
// value that is no number, or not above zero, reads as the default 12.
double readFontSize(const QVariant &stored);
double fontSize();                    // the stored value
void storeFontSize(double size);

// "userEntity": the reader is userEntity() (service/User.h), shared with the
// client; this writes it.
void storeUserEntity(EntityType entity);

} // namespace UserSettings
