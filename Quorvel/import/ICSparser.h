#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>

#include <optional>

namespace iCalendarParser {
struct ICEvent;
class ICRRule;
} // namespace iCalendarParser

class QuorvelAPI;

// Turns a calendar file opened with the program into one work item on the
// planning service, once the user has confirmed it. One instance serves the
// whole program; it keeps nothing between imports.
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

    // The process-wide importer, working with the process-wide client.
    static ICSParser &shared();

    // An importer working with the given client (tests give their own).
    explicit ICSParser(QuorvelAPI &quorvelAPI);

    // The event's start and end as instants, corrected for Windows zone names,
    // and their French description. The event must have a start and an end.
    static EventDates eventDates(const iCalendarParser::ICEvent &event);

    // Reads the file, offers its events one after another and creates the
    // first one the user adds. The start of the created item, or nothing when
    // no item was created.
    QCoro::Task<std::optional<QDateTime>> importCalendarFile(QUrl fileUrl);

    // Shows the alerts for one event and creates its item. The start of the
    // created item; nothing when the user declined, the event cannot be
    // imported or the creation failed. An event without an end ends at its
    // start, or a day later when it starts on a date; a DURATION written in
    // the file is applied by importCalendarFile, which sees the file's lines.
    QCoro::Task<std::optional<QDateTime>> importEvent(iCalendarParser::ICEvent event);

    // The pieces the import is made of.

    // Line ends made CR LF whatever the writer used, then folds undone: on the
    // bytes, so that a fold inside a multi-byte character does no harm.
    static QByteArray normalisedCalendarBytes(QByteArray bytes);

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

    QCoro::Task<EventResult> offerEvent(iCalendarParser::ICEvent event);
    QCoro::Task<bool> infoAlert(QString title, QString message, QString button);
    QCoro::Task<bool> confirmAlert(QString title, QString message, QString firstButton);

    QuorvelAPI &quorvelAPI;
};
