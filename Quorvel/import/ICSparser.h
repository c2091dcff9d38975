#pragma once

#include "ICRecords.h"

#include "platform/DisplayText.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>

#include <optional>


class QuorvelAPI;

// Turns a calendar file opened with the program into one work item on the
// planning service, once the user has confirmed it. It keeps nothing between
// imports.
class ICSParser
{
public:
    class TZConvert;

    struct EventDates
    {
        QDateTime start;
        QDateTime end;
        QString text; // when the event takes place, in French
    };

    // An importer working with the given client (tests give their own).
    explicit ICSParser(QuorvelAPI &quorvelAPI);

    // The event's start and end as instants and their French description. A
    // time written under a zone name the database does not know is read again
    // in the zone the name stands for: a Windows zone name, a database zone
    // behind a vendor's prefix, or the file's own VTIMEZONE of that name
    // (among `fileZones`). The end is after the start: an end at midnight
    // that is not is the end of that day, any other such end gives the
    // length of an event without an end (a day from a date start, an hour
    // from a time). The event must have a start.
    static EventDates eventDates(const iCalendarParser::ICEvent &event,
                                 const QList<iCalendarParser::ICTimeZone> &fileZones = {});

    // Reads the file, offers its events one after another and creates the
    // first one the user adds. The start of the created item, or nothing when
    // no item was created.
    QCoro::Task<std::optional<QDateTime>> importCalendarFile(QUrl fileUrl);

    // Shows the alerts for one event and creates its item. The start of the
    // created item; nothing when the user declined, the event cannot be
    // imported or the creation failed. An event without an end ends an hour
    // after its start, or a day later when it starts on a date; a DURATION
    // written in the file is applied by importCalendarFile, which sees the
    // file's lines.
    QCoro::Task<std::optional<QDateTime>> importEvent(iCalendarParser::ICEvent event);

    // The pieces the import is made of.

    // The most an alert shows of a text the file supplies, in characters; a
    // longer text is cut and ends with an ellipsis. A calendar can hold a
    // title of millions of characters, and an alert lays its whole text out.
    static constexpr qsizetype alertTitleLimit = 200;
    static constexpr qsizetype alertMessageLimit = maxShownText;
    static QString boundedForAlert(const QString &text, qsizetype limit);

    // Video-meeting addresses (Teams, Meet, Zoom) written in a description,
    // in text order and letter case as written.
    static QStringList meetingLinks(const QString &description);

    // The text up to the end of its count-th word; the whole text when it has
    // fewer words.
    static QString firstWords(int count, const QString &text);

    // The rule's fields, one "label: value" line each, for the recurrence warning.
    static QString describeMirror(const iCalendarParser::ICRRule &rule);

private:
    enum class Outcome { added, declined, skipped, failed };
    struct EventResult
    {
        Outcome outcome;
        std::optional<QDateTime> start;
    };

    QCoro::Task<EventResult> offerEvent(iCalendarParser::ICEvent event,
                                        QList<iCalendarParser::ICTimeZone> fileZones);
    QCoro::Task<bool> infoAlert(QString title, QString message, QString button);
    QCoro::Task<bool> confirmAlert(QString title, QString message, QString firstButton);

    // The client can go while an alert waits for the user; the import then
    // stops without creating anything.
    QPointer<QuorvelAPI> quorvelAPI;
};
