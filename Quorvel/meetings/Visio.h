#pragma once

#include "service/Sprint.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QCoroTask>

class QuorvelAPI;

// One meeting of today's list: a work item and its video-meeting address.
// The whole value is a row's identity: the item over all its fields, then the
// address.
struct Visio
{
    Sprint event;
    QUrl url;

    friend bool operator==(const Visio &a, const Visio &b) { return a.event == b.event && a.url == b.url; }
    friend bool operator!=(const Visio &a, const Visio &b) { return !(a == b); }
};

size_t qHash(const Visio &visio, size_t seed = 0);

// The meetings of `now`'s day of the week among `sprints`, in list order: the
// items whose start falls on that weekday (any week: only the day of the week
// is compared) and whose description holds a video-meeting link. Writes the
// console lines of the check.
QList<Visio> todayVisios(const QList<Sprint> &sprints, const QDateTime &now);

// todayVisios of the client's displayed items, as of Clock::now().
QCoro::Task<QList<Visio>> loadTodayVisios(const QuorvelAPI &client);

// Whether the row stands out: the meeting is running (its bounds included),
// or its start is less than 20 minutes away from `now`, before or after; so a
// short meeting stays marked a little after it has ended.
bool isVisioNow(const Visio &visio, const QDateTime &now);

// The row's first line, "de <start hour> à <end hour>"; an absent hour is empty.
QString visioHours(const Sprint &item);
