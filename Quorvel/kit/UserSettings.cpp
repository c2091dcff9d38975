/*
 * Turns the stored setting texts into values and back: readers cut the text and parse each part
 * with parseWholeNumber (through numbersIn), writers join numbers with "," and groups with ";",
 * and each getter and store pair goes through Settings::instance() with its Keys entry. Malformed
 * parts are dropped, not reported, so a damaged text gives defaults or shorter groups instead of
 * an error.
 */
#include "kit/UserSettings.h"

#include "platform/Settings.h"

#include <cmath>

namespace UserSettings {

std::optional<int> parseWholeNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    // A single leading sign is accepted; "+" or "-" alone leaves i equal to the size and is
    // rejected just below.
    if (text.front() == u'+' || text.front() == u'-')
        i = 1;
    if (i == text.size())
        return std::nullopt;
    // Only ASCII digits may follow the sign, so "14 " or "1a" is rejected here, before toInt sees
    // the text.
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // Digits alone can still overflow int, e.g. "99999999999"; toInt then reports failure.
    if (!ok)
        return std::nullopt; // out of range
    return value;
}

namespace {

QList<int> numbersIn(QStringView group)
{
    QList<int> numbers;
    // Empty parts are skipped and unparsable ones dropped: "16,,x,38" gives [16, 38].
    for (const QStringView part : group.split(u',', Qt::SkipEmptyParts)) {
        if (const auto n = parseWholeNumber(part))
            numbers.append(*n);
    }
    return numbers;
}

} // namespace

QList<int> CalHours::slotRange() const
{
    QList<int> out;
    for (int s = first; s <= last; ++s)
        out.append(s);
    return out;
}

CalHours readCalHours(const QString &text)
{
    const QList<int> numbers = numbersIn(text);
    CalHours hours;
    // Only the outer numbers count: "10,20,30" gives 10..30, and "20" alone gives 20..20.
    if (!numbers.isEmpty()) {
        hours.first = numbers.first();
        hours.last = numbers.last();
    }
    return hours;
}

QString writeCalHours(const CalHours &hours)
{
    return QStringLiteral("%1,%2").arg(hours.first).arg(hours.last);
}

CalHours calHours()
{
    return readCalHours(Settings::instance().string(Keys::calHours));
}

void storeCalHours(const CalHours &hours)
{
    Settings::instance().setValue(Keys::calHours, writeCalHours(hours));
}

WorkingSlots readHoursOff(const QString &text)
{
    WorkingSlots groups;
    // Splitting an empty text would give one empty group; this early return keeps "no groups" for
    // it.
    if (text.isEmpty())
        return groups;
    // Empty parts are kept here, so each ";" keeps a weekday's place: "1,2;;3" gives [[1,2], [],
    // [3]].
    for (const QStringView group : QStringView(text).split(u';'))
        groups.append(numbersIn(group));
    return groups;
}

QString writeHoursOff(const WorkingSlots &groups)
{
    QStringList texts;
    for (const QList<int> &group : groups) {
        QStringList numbers;
        for (const int n : group)
            numbers.append(QString::number(n));
        texts.append(numbers.join(u','));
    }
    return texts.join(u';');
}

WorkingSlots hoursOff()
{
    return readHoursOff(Settings::instance().string(Keys::hoursOff));
}

void storeHoursOff(const WorkingSlots &groups)
{
    Settings::instance().setValue(Keys::hoursOff, writeHoursOff(groups));
}

QList<int> workingSlots(const WorkingSlots &groups, int day)
{
    if (day < 0 || day >= groups.size())
        return {};
    return groups.at(day);
}

bool toggleWorkingSlot(WorkingSlots &groups, int day, int slot)
{
    if (day < 0 || day >= groups.size())
        return false;
    // A reference, so the change lands in the caller's groups; removeAll also clears duplicates of
    // the slot.
    QList<int> &group = groups[day];
    if (group.contains(slot)) {
        group.removeAll(slot);
        return false;
    }
    group.append(slot);
    return true;
}

double readFontSize(const QVariant &stored)
{
    bool ok = false;
    const double size = stored.toDouble(&ok);
    if (!ok || !std::isfinite(size) || size <= 0)
        return Keys::fontSize.defaultValue.toDouble();
    return size;
}

double fontSize()
{
    return readFontSize(Settings::instance().value(Keys::fontSize));
}

void storeFontSize(double size)
{
    Settings::instance().setValue(Keys::fontSize, size);
}

void storeUserEntity(EntityType entity)
{
    Settings::instance().setValue(Keys::userEntity, Entity::raw(entity));
}

} // namespace UserSettings
