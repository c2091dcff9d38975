/*
 * Picks today's video meetings out of the work items and judges whether one is running or near,
 * for the rows of the meeting sheet; a Visio pairs an item with the link findMeetingLink found in
 * its description, and its hash uses the same two fields as its equality.
 */
#include "meetings/Visio.h"

#include "kit/Helpers.h"
#include "meetings/MeetingLinks.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "service/QuorvelAPI.h"

#include <QHashFunctions>

#include <cstdlib>

size_t qHash(const Visio &visio, size_t seed)
{
    // Hashes the same two fields operator== compares, so equal rows hash alike.
    return qHashMulti(seed, visio.event, visio.url);
}

QList<Visio> todayVisios(const QList<Sprint> &sprints, const QDateTime &now)
{
    console(QStringLiteral("checkVisio"));
    const int today = weekdayNumber(now);
    QList<Sprint> ofToday;
    for (const Sprint &item : sprints) {
        if (weekdayNumber(item.startDateTime()) == today)
            ofToday.append(item);
    }
    console(QStringLiteral("checkVisio Events"));

    QList<Visio> visios;
    for (const Sprint &item : std::as_const(ofToday)) {
        // An item with no description has no link to find and is skipped.
        if (!item.description)
            continue;
        const std::optional<QUrl> link = findMeetingLink(*item.description);
        if (!link)
            continue;
        console(QStringLiteral("new visio"));
        visios.append(Visio{item, *link});
    }
    return visios;
}

QCoro::Task<QList<Visio>> loadTodayVisios(const QuorvelAPI &client)
{
    // No await: the result is computed at once from the client's items.
    co_return todayVisios(client.sprints(), Clock::now());
}

bool isVisioNow(const Visio &visio, const QDateTime &now)
{
    const QDateTime start = visio.event.startDateTime();
    const QDateTime end = visio.event.endDateTime();
    // Both bounds are inclusive.
    if (start <= now && now <= end)
        return true;
    constexpr qint64 nearMs = 1200 * 1000;
    // 1200 s is 20 minutes, measured from the start only. Start 10:00: now 9:45 is 15 min off,
    // true; for a 10:00–10:05 meeting, 10:15 is still true; 10:25 is false.
    return std::llabs(start.msecsTo(now)) < nearMs;
}

QString visioHours(const Sprint &item)
{
    // Absent hours leave "de  à " with empty gaps.
    return QStringLiteral("de ") + item.start_hour.value_or(QString()) + QStringLiteral(" à ")
           + item.end_hour.value_or(QString());
}
