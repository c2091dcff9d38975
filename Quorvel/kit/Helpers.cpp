/*
 * Date helpers that all work in local time and ISO weeks, plus small text helpers for sentences.
 * The week headings start from startOfWeek's Monday and compare each day with today's local date.
 * The French locale is fixed, whatever the system locale says.
 */
#include "kit/Helpers.h"

#include "platform/Clock.h"
#include "platform/DisplayText.h"

#include <QLocale>

namespace {

QString capitalisedWords(const QString &text)
{
    // Splitting on single spaces keeps empty words for runs of spaces, and they join back
    // unchanged.
    QStringList words = text.split(u' ');
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(u' ');
}

} // namespace

QList<DayHeading> weekDayHeaders(const QDateTime &date, const QDateTime &now)
{
    static const QLocale french(QLocale::French, QLocale::France);
    const QDate monday = startOfWeek(date).date();
    // Today is matched on the local calendar date only.
    const QDate today = now.toLocalTime().date();
    QList<DayHeading> headings;
    for (int i = 0; i < 5; ++i) {
        const QDate day = monday.addDays(i);
        // A day pushed past QDate's range is invalid and skipped, so fewer than five headings can
        // come back.
        if (!day.isValid())
            continue;
        // A Monday or a month's first day gets "ddd d MMMM", e.g. "lun. 14 décembre", which
        // becomes "Lun. 14 Décembre".
        const bool long_ = day.dayOfWeek() == Qt::Monday || day.day() == 1;
        const QString text = french.toString(day, long_ ? QStringLiteral("ddd d MMMM") : QStringLiteral("ddd d"));
        headings.append(DayHeading{capitalisedWords(text), day == today});
    }
    return headings;
}

QList<DayHeading> weekDayHeaders(const QDateTime &date)
{
    return weekDayHeaders(date, Clock::now());
}

QDateTime startOfWeek(const QDateTime &date)
{
    if (!date.isValid())
        return date;
    const QDateTime local = date.toLocalTime();
    // dayOfWeek runs 1 (Monday) to 7 (Sunday): a Thursday (4) goes back 3 days.
    const QDate monday = local.date().addDays(-(local.date().dayOfWeek() - Qt::Monday));
    const QDateTime atTwo(monday, QTime(2, 0), Qt::LocalTime);
    // When 02:00 does not exist that Monday, the original local time moved back to Monday is
    // returned instead.
    return atTwo.isValid() ? atTwo : local.addDays(-(local.date().dayOfWeek() - Qt::Monday));
}

int weekdayNumber(const QDateTime &date)
{
    if (!date.isValid())
        return 0;
    // Qt's 1..7 (Monday..Sunday) becomes Sunday 7→1, Monday 1→2, Saturday 6→7.
    return date.toLocalTime().date().dayOfWeek() % 7 + 1;
}

bool isSameWeek(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid() || !b.isValid())
        return false;
    int yearA = 0;
    int yearB = 0;
    // The week-based year is compared too: a late-December day can lie in week 1 of the following
    // year.
    const int weekA = a.toLocalTime().date().weekNumber(&yearA);
    const int weekB = b.toLocalTime().date().weekNumber(&yearB);
    return weekA == weekB && yearA == yearB;
}

QString weekLabel(const QDateTime &date)
{
    // An invalid date has week number 0 and gives "S0".
    return QStringLiteral("S%1").arg(date.toLocalTime().date().weekNumber());
}

QString joinedNames(const QStringList &people)
{
    QStringList shown;
    shown.reserve(people.size());
    for (const QString &person : people)
        shown.append(displayExcerpt(person));
    return shown.join(QLatin1String(", "));
}

QString withoutFinalStop(const QString &text)
{
    // Only one stop goes: "etc.." gives "etc.".
    return text.endsWith(u'.') ? text.chopped(1) : text;
}
