#include "import/ICSparser.h"

#include "ICContentLines.h"
#include "ICDateValues.h"
#include "ICParser.h"
#include "ICRecords.h"

#include "import/CalendarFile.h"
#include "platform/Alerts.h"
#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"
#include "service/User.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <QTextBoundaryFinder>
#include <QTimeZone>

using namespace iCalendarParser;

namespace {

const QString cancelButton = QStringLiteral("Annuler");

// RFC 5545 DURATION: nominal days and weeks, exact hours, minutes and seconds.
struct EventDuration
{
    qint64 days = 0;
    qint64 seconds = 0;
};

// Longer than any calendar's range of dates: a duration beyond it gives no end.
constexpr qint64 longestDurationDays = 3'660'000; // ten thousand years
constexpr qint64 longestDurationSeconds = longestDurationDays * 86'400;

// Adds `count` units to a total; false when the total would leave the range.
bool addUnits(qint64 &total, qint64 count, qint64 unit, qint64 limit)
{
    qint64 amount = 0;
    if (__builtin_mul_overflow(count, unit, &amount) || __builtin_add_overflow(total, amount, &total))
        return false;
    return total <= limit;
}

std::optional<EventDuration> parseDuration(QStringView text)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'+')
        ++i;
    else if (i < text.size() && text[i] == u'-')
        return std::nullopt; // an event cannot end before it starts
    if (i >= text.size() || text[i] != u'P')
        return std::nullopt;
    ++i;

    EventDuration duration;
    bool inTime = false;
    bool anyPart = false;
    while (i < text.size()) {
        if (text[i] == u'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            ++i;
            continue;
        }
        const qsizetype digitsStart = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
            ++i;
        if (i == digitsStart || i >= text.size() || i - digitsStart > 9)
            return std::nullopt;
        const qint64 number = text.sliced(digitsStart, i - digitsStart).toLongLong();
        const QChar unit = text[i++];
        bool fits = false;
        if (!inTime && unit == u'W')
            fits = addUnits(duration.days, number, 7, longestDurationDays);
        else if (!inTime && unit == u'D')
            fits = addUnits(duration.days, number, 1, longestDurationDays);
        else if (inTime && unit == u'H')
            fits = addUnits(duration.seconds, number, 3600, longestDurationSeconds);
        else if (inTime && unit == u'M')
            fits = addUnits(duration.seconds, number, 60, longestDurationSeconds);
        else if (inTime && unit == u'S')
            fits = addUnits(duration.seconds, number, 1, longestDurationSeconds);
        if (!fits)
            return std::nullopt;
        anyPart = true;
    }
    if (!anyPart)
        return std::nullopt;
    return duration;
}

// The end of an event that gives no usable DTEND, as RFC 5545 has it: its
// DURATION when there is one, else the day after a date start, else the
// start (an item of no length, which eventDates lengthens to an hour).
ICDateTime implicitEnd(const ICDateTime &start, std::optional<EventDuration> duration)
{
    // Days are calendar days where the start was written: in its own zone when
    // the database knows it, else in the zone the reader used for it.
    QTimeZone zone = systemZone();
    if (start.tzId) {
        if (const auto known = knownTimeZone(*start.tzId))
            zone = *known;
    }
    const QDateTime local = start.date.toTimeZone(zone);

    QDateTime end = start.date;
    if (duration)
        end = local.addDays(duration->days).addSecs(duration->seconds).toUTC();
    else if (start.type == DateTimeType::date)
        end = local.addDays(1).toUTC();
    ICDateTime result(end, start.type, start.tzId);
    result.floating = start.floating;
    return result;
}


// A date-time as people read it in French: "30/04/2025 21:59:59 UTC" for a
// UTC value, the wall-clock time of its zone followed by the zone's name as
// the file wrote it, the day alone for a date, and a time written without a
// zone as it was written.
QString plainDateTime(const ICDateTime &value)
{
    const QString day = QStringLiteral("dd/MM/yyyy");
    const QString dayAndTime = QStringLiteral("dd/MM/yyyy HH:mm:ss");
    // Dates, local times and times under a zone the database does not know
    // were all read in the computer's zone.
    const QTimeZone here = systemZone();
    if (value.type == DateTimeType::date)
        return value.date.toTimeZone(here).toString(day);
    if (value.tzId)
        return value.date.toTimeZone(knownTimeZone(*value.tzId).value_or(here)).toString(dayAndTime) + u' '
               + *value.tzId;
    if (value.floating)
        return value.date.toTimeZone(here).toString(dayAndTime);
    return value.date.toUTC().toString(dayAndTime) + QStringLiteral(" UTC");
}

void dumpIntegers(QString &out, const char *label, const std::optional<IntList> &values)
{
    if (!values)
        return;
    for (qint64 value : *values)
        out += QStringLiteral("%1: %2\n").arg(QLatin1String(label)).arg(value);
}

template<typename T>
void dumpValue(QString &out, const char *label, const std::optional<T> &value)
{
    if (value)
        out += QStringLiteral("%1: %2\n").arg(QLatin1String(label)).arg(*value);
}

} // namespace

ICSParser::ICSParser(QuorvelAPI &quorvelAPI)
    : quorvelAPI(&quorvelAPI)
{}

QString ICSParser::boundedForAlert(const QString &text, qsizetype limit)
{
    return boundedText(text, limit);
}

QStringList ICSParser::meetingLinks(const QString &description)
{
    static const QRegularExpression addresses(QStringLiteral("https?://[a-zA-Z0-9./?&=_%-]*"));
    static const QStringList prefixes{QStringLiteral("https://teams"), QStringLiteral("https://meet"),
                                      QStringLiteral("https://zoom")};
    QStringList links;
    auto matches = addresses.globalMatch(description);
    while (matches.hasNext()) {
        const QString address = matches.next().captured();
        const QString lower = address.toLower();
        for (const QString &prefix : prefixes) {
            if (lower.startsWith(prefix)) {
                links.append(address);
                break;
            }
        }
    }
    return links;
}

QString ICSParser::firstWords(int count, const QString &text)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    int seen = 0;
    while (words.toNextBoundary() != -1) {
        if (words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
            if (++seen == count)
                return text.left(words.position());
        }
    }
    return text;
}

QString ICSParser::describeMirror(const ICRRule &rule)
{
    QString out;
    if (rule.byDay) {
        for (const ICRRule::Day &day : *rule.byDay) {
            out += QStringLiteral("byDay: ");
            if (day.week)
                out += QStringLiteral("week: %1\n").arg(*day.week);
            out += QStringLiteral("dayOfWeek: %1\n").arg(caseName(day.dayOfWeek));
        }
    }
    dumpIntegers(out, "byDayOfMonth", rule.byDayOfMonth);
    dumpIntegers(out, "byDayOfYear", rule.byDayOfYear);
    dumpIntegers(out, "byHour", rule.byHour);
    dumpIntegers(out, "byMinute", rule.byMinute);
    dumpIntegers(out, "byMonth", rule.byMonth);
    dumpIntegers(out, "bySecond", rule.bySecond);
    dumpIntegers(out, "bySetPos", rule.bySetPos);
    dumpIntegers(out, "byWeekOfYear", rule.byWeekOfYear);
    dumpValue(out, "count", rule.count());
    out += QStringLiteral("frequency: %1\n").arg(caseName(rule.frequency));
    dumpValue(out, "interval", rule.interval);
    if (rule.startOfWorkweek)
        out += QStringLiteral("startOfWorkweek: %1\n").arg(caseName(*rule.startOfWorkweek));
    if (const auto until = rule.until())
        out += QStringLiteral("until: %1\n").arg(plainDateTime(*until));
    return out;
}

QCoro::Task<bool> ICSParser::infoAlert(QString title, QString message, QString button)
{
    // The button list is a named object: g++ 12 cannot keep a braced list's
    // backing array alive across a suspension.
    QStringList buttons;
    buttons.append(std::move(button));
    const int answer = co_await Alerts::ask(boundedForAlert(title, alertTitleLimit),
                                            boundedForAlert(message, alertMessageLimit),
                                            std::move(buttons));
    co_return answer == 0;
}

QCoro::Task<bool> ICSParser::confirmAlert(QString title, QString message, QString firstButton)
{
    // Adding an event loses nothing: Return adds it, Escape declines it.
    QList<AlertButton> buttons;
    buttons.append(AlertButton{.text = std::move(firstButton), .role = AlertRole::plain, .isDefault = true});
    buttons.append(AlertButton{.text = cancelButton, .role = AlertRole::cancel});
    const int answer = co_await Alerts::ask(boundedForAlert(title, alertTitleLimit),
                                            boundedForAlert(firstWords(200, message), alertMessageLimit),
                                            std::move(buttons), QSize(200, 300));
    co_return answer == 0;
}

QCoro::Task<std::optional<QDateTime>> ICSParser::importCalendarFile(QUrl fileUrl)
{
    // Read on a worker thread, so that a file on a slow or stalled mount
    // never freezes the window; a FIFO, a device or a file too large is
    // refused before it is read.
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    const CalendarFileRead read = co_await QtConcurrent::run(readCalendarFile, path, calendarFileLimit);
    if (!read.bytes) {
        console(read.failure);
        co_return std::nullopt;
    }
    const QByteArray &raw = *read.bytes;

    // Folds are joined on the bytes, so a character a writer cut in two comes
    // back whole; the lines are cut once and serve the reader and the DURATION
    // look-up alike.
    const std::optional<QList<ContentLine>> lines = decodedContentLines(normalisedLineEnds(raw));
    if (!lines)
        co_return std::nullopt;

    console(raw.contains("\r\n") ? QStringLiteral("STRING true") : QStringLiteral("STRING false"));

    const std::optional<ICalendar> calendar = ICParser::parseCalendar(*lines);
    if (!calendar || calendar->events.isEmpty())
        co_return std::nullopt;

    // The reader makes one event per VEVENT block, in order; the blocks give
    // each event's DURATION, which the event record does not carry.
    const QList<ICComponent> blocks = componentsNamed(*lines, Constant::Component::vEvent);

    for (qsizetype i = 0; i < calendar->events.size(); ++i) {
        ICEvent event = calendar->events.at(i);
        if (event.status && *event.status == u"CANCELLED") {
            console(QStringLiteral("CANCELLED"));
            continue;
        }
        console(QStringLiteral("ADD/MODIFY"));

        if (event.dtStart && !event.dtEnd && i < blocks.size()) {
            if (const auto line = firstPropertyNamed(ownLines(blocks.at(i)), u"DURATION")) {
                if (const auto duration = parseDuration(line->value))
                    event.dtEnd = implicitEnd(*event.dtStart, duration);
            }
        }

        const EventResult result = co_await offerEvent(std::move(event), calendar->timeZones);
        switch (result.outcome) {
        case Outcome::added:
            co_return result.start;
        case Outcome::failed:
            // The user chose this event; offering another one now would be a
            // second import from the same file.
            co_return std::nullopt;
        case Outcome::declined:
        case Outcome::skipped:
            break;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QDateTime>> ICSParser::importEvent(ICEvent event)
{
    // A named list: g++ 12 mishandles a braced temporary that lives across a suspension.
    QList<ICTimeZone> noFileZones;
    const EventResult result = co_await offerEvent(std::move(event), std::move(noFileZones));
    co_return result.outcome == Outcome::added ? result.start : std::nullopt;
}

QCoro::Task<ICSParser::EventResult> ICSParser::offerEvent(ICEvent event, QList<ICTimeZone> fileZones)
{
    // The reader keeps TEXT escapes as written; what the user reads and what
    // the item keeps are the decoded texts.
    const QString title = event.summary ? unescapeText(*event.summary) : QStringLiteral("sans titre");
    const QString location = event.location ? unescapeText(*event.location) : QString();

    if (!event.dtStart) {
        co_await infoAlert(QStringLiteral("Attention"),
                           QStringLiteral("L'événement « %1 » n'a pas de date de début : "
                                          "il ne peut pas être importé.")
                               .arg(title),
                           QStringLiteral("OK"));
        co_return EventResult{Outcome::skipped, std::nullopt};
    }
    if (!event.dtEnd)
        event.dtEnd = implicitEnd(*event.dtStart, std::nullopt);

    const EventDates dates = eventDates(event, fileZones);

    if (event.recurrenceRule) {
        co_await infoAlert(QStringLiteral("Attention"),
                           QStringLiteral("Cet événement semble inclure une récurrence…\n"
                                          "Il faut la recréer manuellement.\n\n")
                               + describeMirror(*event.recurrenceRule),
                           QStringLiteral("OK"));
    }

    std::optional<QString> meetingLink;
    if (event.description) {
        const QStringList links = meetingLinks(unescapeText(*event.description));
        if (!links.isEmpty())
            meetingLink = links.first();
    }

    const QString confirmation = location + u'\n'
                                 + meetingLink.value_or(QStringLiteral("pas de lien fourni"))
                                 + QStringLiteral("\n\n") + dates.text;
    if (!co_await confirmAlert(title, confirmation, QStringLiteral("Ajouter"))) {
        console(QStringLiteral("Annuler"));
        co_return EventResult{Outcome::declined, std::nullopt};
    }

    // Both settings are read now, so a change in the preferences applies to
    // the next import.
    Settings &settings = Settings::instance();
    Sprint item;
    item.id = Sprint::unsavedId;
    // A title from a file enters the service as a typed one does.
    item.title = sprintName(title);
    item.assigned_people = settings.string(Keys::userName);
    item.project_rate_card_id = QString();
    item.last_update = QString();
    item.setStart(dates.start);
    item.setEnd(dates.end);
    item.time = float(item.numDays(8.0).value_or(1.0));
    item.description = meetingLink;
    // A stored text that names no entity counts as the setting's default.
    item.project_id = defaultProjectId();

    if (!quorvelAPI)
        co_return EventResult{Outcome::failed, std::nullopt};
    QString failure;
    try {
        const SprintCreation answer = co_await quorvelAPI->createSprint(item);
        if (answer.success) {
            console(QStringLiteral("OK création Sprint"));
            co_return EventResult{Outcome::added, dates.start};
        }
        QStringList reasons;
        if (answer.message) {
            for (const QString &reason : *answer.message)
                reasons.append(reason);
        }
        failure = reasons.isEmpty() ? QStringLiteral("le service a refusé la création")
                                    : reasons.join(QStringLiteral(" ; "));
    } catch (...) {
        failure = describeException(std::current_exception());
        console(QStringLiteral("Erreur lors de la création de l'événement : ")
                + exceptionDetail(std::current_exception()));
    }

    co_await infoAlert(QStringLiteral("Erreur"),
                       QStringLiteral("Erreur lors de la création de l'événement : ") + failure,
                       QStringLiteral("OK"));
    co_return EventResult{Outcome::failed, std::nullopt};
}
