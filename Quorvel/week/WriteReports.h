#pragma once

#include "service/WriteOutcomes.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the user is told when a change made on the grid (a move, resize or
// copy of a block, a deletion) did not clearly succeed. A refusal is a known
// outcome; a lost answer or a failure on the service's side is not, and then
// the service is read again to say what it holds.
namespace WriteReports {

struct Alert {
    QString title;
    QString message;
};

inline const QString okButton = QStringLiteral("OK");

// A move, resize (`copy` false) or copy the service refused, for some
// people at least: `failure` tells why, `outcomes` (when the change was for
// several people) whose copy was changed or created and whose was not.
Alert refusedChange(bool copy, const QString &failure, const std::optional<CopyOutcomes> &outcomes);
// A move, resize (`copy` false) or copy whose answer was lost, and what the
// week read again shows.
Alert lostChange(bool copy, const QString &failure, const CopyCheck &check);

// A deletion that did not clearly succeed for every person: `what` names the
// deleted thing ("« Revue »", "la réservation « Kangoo »"); the report's
// unclear and refused people (an empty name for a booking's) say whose
// deletion's answer was lost or refused, its reasons why. For several
// people, each is told on a line of their own, those whose copy was deleted
// too. The week is read again.
Alert failedDeletion(const QString &what, const DeletionReport &report);

} // namespace WriteReports
