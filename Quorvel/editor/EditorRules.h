#pragma once

#include "service/Sprint.h"
#include "service/User.h"

#include <QList>
#include <QString>

#include <optional>

// The sheet's decisions, apart from any widget: which sections a mode shows,
// when the save and the booking may start, and how the footers read the item.
namespace EditorRules {

enum class Section { evenement, changeProject, team, visios, date, description };

// The sections of the list, top to bottom. Booking shows title, team and date
// only, whatever the chooser and the Google sign-in say.
QList<Section> sections(SprintViewType mode, bool changeProject, bool isSignedIn);

// "Réservation véhicule" for a booking, "Événement" otherwise.
QString sectionTitle(SprintViewType mode);
// The project search is offered for work items, not for bookings.
bool isSearchable(SprintViewType mode);
// A tap on a person adds or removes them for a work item; a booking has one person.
bool isMultiUser(SprintViewType mode);

// An item the service does not hold yet carries the id "x".
bool isSaved(const Sprint &item);
// "Ajouter" for a new item, "Modifier" for a saved one.
QString saveLabel(const Sprint &item);

// The end lies before the start: an earlier end day, or, with hours, an
// earlier end instant. Saving it would send a negative duration.
bool endsBeforeStart(const Sprint &item);

// The save waits for a complete project choice, at least one person, a title
// (blanks count as one), an end not before the start, and the previous save.
bool saveEnabled(const Sprint &item, const UserSet &people, bool changeProjectIsValid, bool saving);

// The booking waits for a complete project choice, a person, and the previous booking.
bool bookingEnabled(const UserSet &people, bool changeProjectIsValid, bool saving);

// The booked person's user id: the first person of the selection, "0" with
// nobody; an id that is not a whole decimal number (sign allowed) within 64
// bits gives none, and the booking then goes without a person.
std::optional<qint64> bookingPersonId(const UserSet &people);

// The entities where all three are offered: "Interne", "Tessaro", "Selvane".
QString entityLabel(EntityType entity);

// A project id made of decimal digits only: the only kind that goes into a
// service query or stands for a project of the service.
bool isProjectId(const QString &id);

// The item as one console line: its name and every field with its value.
QString describeSprint(const Sprint &item);

} // namespace EditorRules
