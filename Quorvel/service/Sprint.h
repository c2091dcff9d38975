#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Approval state of an absence; also marks the items made from absences.
enum class AbsenceStatus { waiting, accepted, refused };

namespace AbsenceStatuses {
std::optional<AbsenceStatus> fromRaw(const QString &raw);
QString raw(AbsenceStatus s);
} // namespace AbsenceStatuses

// One work item as the service stores it: one copy per person. The fields
// starting with an underscore are the client's own and are never sent.
struct Sprint {
    static inline const QString unsavedId = QStringLiteral("x");

    QString id;                               // decimal text; "x" until saved
    QString title;
    std::optional<QString> description;
    std::optional<QString> project_id;
    float time = 0;                           // working days of 8 hours
    QString start_date;                       // "yyyy-MM-dd"
    std::optional<QString> start_hour;        // "HH:mm"
    QString end_date;                         // "yyyy-MM-dd"
    std::optional<QString> end_hour;          // "HH:mm"; "" = no hours
    QString assigned_people;                  // the pseudo this copy belongs to
    std::optional<QString> project_rate_card_id;
    QString last_update;
    std::optional<QString> tags;
    std::optional<QString> proposal_id;
    std::optional<AbsenceStatus> isAbsence;
    std::optional<QStringList> _users;
    std::optional<bool> _isAllDay;
    std::optional<qint64> _columnIndex;
    std::optional<qint64> _totalColumns;

    static Sprint fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;                   // absent optionals left out

    // Dates and durations, read and written in the system's time zone with
    // fixed Gregorian formats.
    QDateTime startDateTime() const;
    QDateTime endDateTime() const;
    void setStart(const QDateTime &instant);
    void setEnd(const QDateTime &instant);
    void setAllDay(bool allDay);
    bool isAllDay() const;
    // The editor's "no hours" toggle: reads like isAllDay, writes through setAllDay.
    bool isScheduleUndefined() const { return isAllDay(); }
    void setScheduleUndefined(bool undefined) { setAllDay(undefined); }
    qint64 durationMinutes() const;
    std::optional<double> numDays(double hoursPerDay) const;

    friend bool operator==(const Sprint &a, const Sprint &b);
    friend bool operator!=(const Sprint &a, const Sprint &b) { return !(a == b); }
};

size_t qHash(const Sprint &s, size_t seed = 0);

// Its members are Qt values and optionals of them, none of which points into
// itself: lists move items by moving their bytes.
Q_DECLARE_TYPEINFO(Sprint, Q_RELOCATABLE_TYPE);

// Answer of an item create or update.
struct SprintCreation {
    bool success = false;
    std::optional<qint64> id;
    std::optional<QMap<QString, QString>> message;

    static SprintCreation fromJson(const QJsonObject &o);
};

// Answer of the week item query: {"data":{"Sprint":[…]},"success":…}.
struct SprintSearchResponse {
    QList<Sprint> sprints; // data.Sprint
    bool success = false;

    static SprintSearchResponse fromJson(const QJsonObject &o);
    // The same from the answer's bytes (see WeekAnswer): what fromJson gives
    // for the parsed bytes, and the errors Json::parseObject and fromJson throw.
    static SprintSearchResponse fromBytes(const QByteArray &answer);
};

// Answer of an item or booking delete.
struct DeleteResponse {
    bool success = false;
    QList<QMap<QString, qint64>> id;
    std::optional<QMap<QString, QString>> message;

    static DeleteResponse fromJson(const QJsonObject &o);
};

// A title as it enters the service when the user types it (or a calendar
// file brings it): keeps letters, digits, blanks, ASCII and symbols, drops
// other punctuation (typographic quotes, dashes, the ellipsis) and invisible
// controls, one user-perceived character at a time. The writes send a title
// as the item holds it: one the service gave goes back unchanged.
QString sprintName(const QString &title);

// The project an item goes to when it names none: the internal project of the
// user's own firm ("144" for tessaro, "147" for the others; a setting that
// names no firm counts as tessaro).
QString defaultProjectId();

// Position of the first item whose id equals the given item's id.
std::optional<qsizetype> indexOfSprint(const QList<Sprint> &list, const Sprint &item);
// The copy of `item` that `list` holds for one person: that person as
// assignee, the same title, the same start and end instants; the one with
// the item's id when there is one such, else the first.
std::optional<Sprint> personCopy(const QList<Sprint> &list, const Sprint &item, const QString &pseudo);
// The ids of the items of `list`.
QSet<QString> sprintIds(const QList<Sprint> &list);
// Puts the item in place of the first one with its id, or at the end.
void putSprint(QList<Sprint> &list, const Sprint &item);
