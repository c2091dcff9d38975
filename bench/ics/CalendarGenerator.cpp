/*
 * Writes a synthetic iCalendar text: a header, two VTIMEZONE blocks, then the requested number of
 * events, every content line passed through appendFolded. All random choices come from one
 * Sequence passed down by reference, so each draw shifts every later one; adding, removing or
 * reordering a next() call changes the rest of the output. The events mix all-day, UTC and zoned
 * times, escaped text, non-ASCII words, recurrence rules and alarms, the variety chosen from the
 * event index.
 */
#include "CalendarGenerator.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace icsbench {

namespace {

// A small fixed-seed generator: the standard library's distributions differ between
// implementations, and the benchmark's input must not.
class Sequence
{
public:
    // Advances a 64-bit linear congruential state, which unsigned arithmetic wraps modulo 2^64,
    // and returns its top 31 bits, so values lie in [0, 2^31).
    std::uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(m_state >> 33);
    }
    template <typename List>
    const char *pick(const List &list)
    {
        // Indexes by remainder, so any entry can come out; each pick consumes one draw.
        return list[next() % list.size()];
    }

private:
    std::uint64_t m_state = 0x5eed1c5ULL;
};

constexpr std::array words{
    "réunion",  "équipe",   "revue",    "planning", "chantier", "présentation", "budget",
    "Straße",   "Größe",    "naïve",    "façade",   "café",     "日本語",       "会議",
    "Ωmega",    "suivi",    "client",   "livraison", "étape",   "maquette",     "déjeuner",
};

constexpr std::array people{"Anne Dupont", "Jérôme Martin", "Zoé Lefèvre", "Karl Öberg",
                            "Li Wei",      "Marta Núñez",   "Paul Smith"};

constexpr std::array windowsZone{"W. Europe Standard Time", "Romance Standard Time"};

// Appends one content line folded the way writers do: 75 octets on the first line, a
// space and 74 octets on each continuation, without regard for UTF-8 sequences.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    qsizetype at = 0;
    qsizetype width = 75;
    // The test is strictly greater, so a line of exactly 75 octets stays whole. A 200-octet line
    // goes out as 75, 74 and 51 octets, each continuation after CRLF and a space.
    while (line.size() - at > width) {
        out.append(line.constData() + at, width);
        out.append("\r\n ");
        at += width;
        width = 74;
    }
    out.append(line.constData() + at, line.size() - at);
    out.append("\r\n");
}

// Joins count picked words with single spaces; a count of zero gives an empty text.
QByteArray sentence(Sequence &random, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text.append(' ');
        text.append(random.pick(words));
    }
    return text;
}

QByteArray stamp(int year, int month, int day, int hour, int minute)
{
    char text[32];
    // Seconds are always 00: stamp(2024, 2, 18, 9, 15) gives 20240218T091500, to which the caller
    // may add Z.
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d00", year, month, day, hour,
                  minute);
    return QByteArray(text);
}

QByteArray day(int year, int month, int dayOfMonth)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, dayOfMonth);
    return QByteArray(text);
}

void appendTimeZone(QByteArray &out, const char *name)
{
    // Each zone gets the same rules: standard time +0100 from the last Sunday of October, daylight
    // time +0200 from the last Sunday of March.
    appendFolded(out, "BEGIN:VTIMEZONE");
    appendFolded(out, QByteArray("TZID:") + name);
    appendFolded(out, "BEGIN:STANDARD");
    appendFolded(out, "DTSTART:16010101T030000");
    appendFolded(out, "TZOFFSETFROM:+0200");
    appendFolded(out, "TZOFFSETTO:+0100");
    appendFolded(out, "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10");
    appendFolded(out, "END:STANDARD");
    appendFolded(out, "BEGIN:DAYLIGHT");
    appendFolded(out, "DTSTART:16010101T020000");
    appendFolded(out, "TZOFFSETFROM:+0100");
    appendFolded(out, "TZOFFSETTO:+0200");
    appendFolded(out, "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3");
    appendFolded(out, "END:DAYLIGHT");
    appendFolded(out, "END:VTIMEZONE");
}

void appendEvent(QByteArray &out, Sequence &random, int index)
{
    // Index 45 gives year 2024, month 1 + 1 % 12 = 2, day 1 + 45 % 28 = 18 and kind 5. Days stop
    // at 28, and hours run 7 to 17, so hour + 1 stays within the day.
    const int year = 2024 + index / 4000;
    const int month = 1 + (index / 31) % 12;
    const int dayOfMonth = 1 + index % 28;
    // Hour and minute are drawn before the kind is looked at, so every event consumes these two
    // draws whatever its kind.
    const int hour = 7 + int(random.next() % 11);
    const int minute = int(random.next() % 4) * 15;
    const int kind = index % 20;

    appendFolded(out, "BEGIN:VEVENT");
    appendFolded(out, QByteArray("UID:") + QByteArray::number(index) + "-"
                          + QByteArray::number(random.next(), 16) + "@agenda.example.org");
    appendFolded(out, "DTSTAMP:20240102T081500Z");
    // Kind 3 (one index in 20) is all day; kinds 7 and 13 are UTC with a Z; the other seventeen
    // take a TZID from the list.
    if (kind == 3) {
        // All day.
        appendFolded(out, "DTSTART;VALUE=DATE:" + day(year, month, dayOfMonth));
        appendFolded(out, "DTEND;VALUE=DATE:" + day(year, month, dayOfMonth + 1));
    } else if (kind == 7 || kind == 13) {
        appendFolded(out, "DTSTART:" + stamp(year, month, dayOfMonth, hour, minute) + "Z");
        appendFolded(out, "DTEND:" + stamp(year, month, dayOfMonth, hour + 1, minute) + "Z");
    } else {
        const QByteArray zone = random.pick(windowsZone);
        appendFolded(out, "DTSTART;TZID=" + zone + ":"
                              + stamp(year, month, dayOfMonth, hour, minute));
        appendFolded(out, "DTEND;TZID=" + zone + ":"
                              + stamp(year, month, dayOfMonth, hour + 1, minute));
    }
    // Backslashes escape the comma and the semicolon inside the text value, as iCalendar text
    // requires.
    appendFolded(out, "SUMMARY:" + sentence(random, 3 + int(random.next() % 4))
                          + "\\, salle " + QByteArray::number(index % 40) + "\\; étage 2");
    // Between 25 and 54 words always exceed 75 octets, so this line is folded, possibly inside a
    // multi-byte character; \n is the escaped newline.
    appendFolded(out, "DESCRIPTION:" + sentence(random, 25 + int(random.next() % 30))
                          + "\\n\\nRejoindre : https://teams.example.com/l/meetup-join/19%3a"
                          + QByteArray::number(random.next(), 16)
                          + "\\nOrdre du jour\\, points 1 à 3");
    appendFolded(out, "LOCATION:Salle " + QByteArray(random.pick(words)) + " "
                          + QByteArray::number(index % 50));
    appendFolded(out, "ORGANIZER;CN=\"" + QByteArray(random.pick(people))
                          + "\":mailto:organisation@agenda.example.org");
    const int attendees = int(random.next() % 4);
    for (int a = 0; a < attendees; ++a) {
        appendFolded(out, "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=\""
                              + QByteArray(random.pick(people))
                              + "\":mailto:personne" + QByteArray::number(a)
                              + "@agenda.example.org");
    }
    appendFolded(out, "STATUS:CONFIRMED");
    appendFolded(out, "SEQUENCE:" + QByteArray::number(index % 3));
    appendFolded(out, "PRIORITY:5");
    appendFolded(out, "TRANSP:OPAQUE");
    appendFolded(out, "CLASS:PUBLIC");
    appendFolded(out, "X-MICROSOFT-CDO-BUSYSTATUS:BUSY");
    appendFolded(out, "X-MICROSOFT-CDO-IMPORTANCE:1");
    // Indexes divisible by 20 get a weekly rule and the other multiples of 10 a monthly one, so
    // one event in ten recurs.
    if (index % 10 == 0) {
        appendFolded(out, index % 20 == 0
                              ? QByteArray("RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20251231T230000Z")
                              : QByteArray("RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=12;WKST=MO"));
    }
    // One index in four (1, 5, 9…) carries a fifteen-minute reminder.
    if (index % 4 == 1) {
        appendFolded(out, "BEGIN:VALARM");
        appendFolded(out, "ACTION:DISPLAY");
        appendFolded(out, "DESCRIPTION:Rappel");
        appendFolded(out, "TRIGGER:-PT15M");
        appendFolded(out, "END:VALARM");
    }
    appendFolded(out, "END:VEVENT");
}

} // namespace

QByteArray generateCalendar(int events)
{
    Sequence random;
    QByteArray out;
    // Reserving up front avoids regrowth while appending; the figure is an estimate and does not
    // cap the size.
    out.reserve(qsizetype(events) * 1100 + 4096);
    appendFolded(out, "BEGIN:VCALENDAR");
    appendFolded(out, "PRODID:-//Quorvel//Benchmark generator//FR");
    appendFolded(out, "VERSION:2.0");
    appendFolded(out, "METHOD:PUBLISH");
    for (const char *zone : windowsZone)
        appendTimeZone(out, zone);
    // With zero events the calendar holds only the header and the zones.
    for (int i = 0; i < events; ++i)
        appendEvent(out, random, i);
    appendFolded(out, "END:VCALENDAR");
    return out;
}

} // namespace icsbench
