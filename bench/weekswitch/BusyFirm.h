// The planning of a large firm, for the week-switch benchmark: fifty people
// of one firm, and for any week a chosen number of stored item copies spread
// over their working days (most items of one person, some shared by two or
// three, each shared item stored once per person), a few all-day items, a
// few absences and post-its. The same week comes out on every run.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace BusyFirm {

constexpr int people = 50;
// All-day items go to the band above the hours, which has room for a few a
// day whatever the size of the week.
constexpr int allDayItems = 25;

QString pseudo(int person);
// The user records, all of the firm "tessaro"; person 0 is the user.
QJsonArray users();
// The projects as the cache stores them ("projectsData"), and the proposals
// ("proposalsData": title by id).
QJsonArray projects();
QJsonObject proposals();
QHash<QString, QColor> colors(); // by pseudo

// The week's item copies as the service stores them, with the fields the
// week query selects; ids from `firstId` on.
QJsonArray itemCopies(const QDate &monday, int copies, int firstId);
QJsonArray absences(const QDate &monday, int firstId);
QJsonArray postits(const QDate &monday, int firstId);

// The service's answer to the week query holding these copies.
QByteArray weekAnswer(const QJsonArray &copies);

} // namespace BusyFirm
