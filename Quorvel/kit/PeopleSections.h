#pragma once

#include "service/User.h"

#include <QList>
#include <QString>

// The people sidebar's sections: one per entity text found in the people
// list, each keeping the list's order.
struct PeopleSection {
    QString key;   // the entity text shared by the section's people
    QString title; // "Tessaro" for tessaro, "Selvane" for every other key
    QList<User> people;
    friend bool operator==(const PeopleSection &, const PeopleSection &) = default;
};

namespace PeopleSections {

QString entityTitle(const QString &key);

// True when the section `a` comes before `b`. For a tessaro user: tessaro,
// interne, selvane, then any other entity text in text order; for any other
// user the whole order is reversed.
bool entityOrder(const QString &a, const QString &b, EntityType own);

// Sections that hold at least one person, in entityOrder.
QList<PeopleSection> sections(const QList<User> &users, EntityType own);

} // namespace PeopleSections
