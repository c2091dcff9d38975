#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <optional>

// The reader's own walk over a calendar text, shared by the readers of this module: one
// logical line at a time, unfolded once, without copying the text. A line that was never
// folded is a view into the text; a folded one is joined into a buffer the cursor reuses.
namespace iCalendarParser::detail {

template <typename View>
struct TextTraits;

template <>
struct TextTraits<QStringView> {
    using Buffer = QString;
    using Char = QChar;
    static constexpr char16_t cr = u'\r', lf = u'\n', space = u' ', tab = u'\t';
};

template <>
struct TextTraits<QByteArrayView> {
    using Buffer = QByteArray;
    using Char = char;
    static constexpr char cr = '\r', lf = '\n', space = ' ', tab = '\t';
};

// Lines end at CR LF. CR LF followed by a space or a tab is a fold: the three characters
// go and the continuation joins the line. Unfolding comes before cutting, so a CR just
// before a fold and a LF just after it make a line end, as they would in the unfolded text.
template <typename View>
class LineCursor
{
    using T = TextTraits<View>;

public:
    explicit LineCursor(View text) : m_text(text) {}

    // The next logical line, valid until the next call; false after the last one.
    bool next(View &line)
    {
        if (m_position > m_text.size())
            return false;
        const qsizetype size = m_text.size();
        qsizetype pieceStart = m_position;
        qsizetype scanFrom = m_position;
        bool joined = false;
        for (;;) {
            const qsizetype at = m_text.indexOf(typename T::Char(T::cr), scanFrom);
            if (at < 0) {
                line = finish(joined, pieceStart, size);
                m_position = size + 1;
                return true;
            }
            if (at + 1 >= size || m_text[at + 1] != typename T::Char(T::lf)) {
                scanFrom = at + 1; // a lone CR is text
                continue;
            }
            const bool fold = at + 2 < size
                              && (m_text[at + 2] == typename T::Char(T::space)
                                  || m_text[at + 2] == typename T::Char(T::tab));
            if (!fold) {
                line = finish(joined, pieceStart, at);
                m_position = at + 2;
                return true;
            }
            if (!joined) {
                m_buffer.clear();
                joined = true;
            }
            m_buffer.append(m_text.sliced(pieceStart, at - pieceStart));
            pieceStart = scanFrom = at + 3;
            // A CR left at the end of the joined text and a LF opening the continuation
            // meet as a line end once the fold is gone.
            if (!m_buffer.isEmpty() && m_buffer.back() == typename T::Char(T::cr)
                && pieceStart < size && m_text[pieceStart] == typename T::Char(T::lf)) {
                m_buffer.chop(1);
                line = View(m_buffer);
                m_position = pieceStart + 1;
                return true;
            }
        }
    }

private:
    View finish(bool joined, qsizetype pieceStart, qsizetype end)
    {
        if (!joined)
            return m_text.sliced(pieceStart, end - pieceStart);
        m_buffer.append(m_text.sliced(pieceStart, end - pieceStart));
        return View(m_buffer);
    }

    View m_text;
    qsizetype m_position = 0;
    typename T::Buffer m_buffer;
};

// A content line cut into its name (parameters included) and its value, as views.
template <typename View>
struct LineParts {
    View name;
    View value;
};

// Where a name holding double quotes ends: the first colon outside them; a quote that
// never closes is an ordinary character, so then the first colon of all.
template <typename View>
qsizetype quotedNameEnd(View line, qsizetype start)
{
    using Char = typename TextTraits<View>::Char;
    bool quoted = false;
    for (qsizetype i = start; i < line.size(); ++i) {
        const Char c = line[i];
        if (c == Char('"'))
            quoted = !quoted;
        else if (c == Char(':') && !quoted)
            return i;
    }
    return line.indexOf(Char(':'), start);
}

// The name ends at the first colon outside a double-quoted parameter value, leading colons
// passed over; a quote that never closes is an ordinary character. Absent when the line
// has no name or an empty value.
template <typename View>
std::optional<LineParts<View>> splitContentLine(View line)
{
    using Char = typename TextTraits<View>::Char;
    qsizetype start = 0;
    while (start < line.size() && line[start] == Char(':'))
        ++start;
    if (start == line.size())
        return std::nullopt;
    qsizetype colon = line.indexOf(Char(':'), start);
    if (colon < 0)
        return std::nullopt;
    // Most names hold no quote: then the first colon ends them.
    if (line.first(colon).indexOf(Char('"'), start) >= 0)
        colon = quotedNameEnd(line, start);
    if (colon + 1 == line.size())
        return std::nullopt;
    return LineParts<View>{line.sliced(start, colon - start), line.sliced(colon + 1)};
}

// A logical line of UTF-8 cut into its name and value, both decoded into a buffer that is
// reused from line to line. The cut is made on the octets: the colon and the quotes are
// ASCII, so no character is cut, and the separators need no decoding.
class LineDecoder
{
public:
    // Absent when the line is not UTF-8 (a sequence cut at the line's end included);
    // a line without name or value gives empty parts.
    std::optional<std::optional<LineParts<QStringView>>> decode(QByteArrayView octets)
    {
        const auto parts = splitContentLine(octets);
        if (!parts) {
            if (!octets.isValidUtf8())
                return std::nullopt;
            return std::optional<LineParts<QStringView>>();
        }
        const qsizetype needed = parts->name.size() + parts->value.size();
        if (m_buffer.size() < needed)
            m_buffer.resize(std::max(needed, 2 * m_buffer.size()));
        QChar *begin = m_buffer.data();
        bool valid = true;
        QChar *nameEnd = decodeInto(begin, parts->name, valid);
        QChar *valueEnd = decodeInto(nameEnd, parts->value, valid);
        if (!valid)
            return std::nullopt;
        return std::optional<LineParts<QStringView>>(LineParts<QStringView>{
            QStringView(begin, nameEnd - begin), QStringView(nameEnd, valueEnd - nameEnd)});
    }

private:
    // Calendar text is mostly ASCII: its leading ASCII run is widened in place, and only
    // the rest, from the first other octet on, goes through the UTF-8 decoder.
    static QChar *decodeInto(QChar *out, QByteArrayView octets, bool &valid)
    {
        const char *in = octets.data();
        const qsizetype size = octets.size();
        char16_t *wide = reinterpret_cast<char16_t *>(out);
        qsizetype ascii = 0;
        // Eight octets at a time while none has its high bit set.
        for (; ascii + 8 <= size; ascii += 8) {
            quint64 word;
            std::memcpy(&word, in + ascii, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                wide[ascii + i] = char16_t(static_cast<unsigned char>(in[ascii + i]));
        }
        for (; ascii < size && static_cast<signed char>(in[ascii]) >= 0; ++ascii)
            wide[ascii] = char16_t(in[ascii]);
        if (ascii == size)
            return out + size;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QChar *end = decoder.appendToBuffer(out + ascii, octets.sliced(ascii));
        valid = valid && !decoder.hasError();
        return end;
    }

    QString m_buffer;
};

// Walks the NAME=VALUE parameters of "PROP;P1=V1;P2=V2" without copying: `visit(name,
// value, quotesHonoured)` gets each raw part and returns true to stop. Double quotes group
// a value when they pair up over the whole text; then ";" and "=" inside them do not cut
// and the quotes are not part of the name or value (see unquoted()). Segments without "="
// give nothing; text after a second "=" of a segment is lost.
template <typename Visit>
void scanParameters(QStringView text, Visit &&visit)
{
    const bool honourQuotes = text.count(u'"') % 2 == 0;
    qsizetype segmentStart = 0;
    while (segmentStart <= text.size()) {
        // One segment: up to the next ";" outside quotes; its first two parts at "=".
        qsizetype cuts[2] = {-1, -1};
        int cutCount = 0;
        bool quoted = false;
        qsizetype i = segmentStart;
        for (; i < text.size(); ++i) {
            const QChar c = text[i];
            if (honourQuotes && c == u'"')
                quoted = !quoted;
            else if (!quoted && c == u';')
                break;
            else if (!quoted && c == u'=' && cutCount < 2)
                cuts[cutCount++] = i;
        }
        if (cutCount > 0) {
            const qsizetype valueEnd = cutCount > 1 ? cuts[1] : i;
            if (visit(text.sliced(segmentStart, cuts[0] - segmentStart),
                      text.sliced(cuts[0] + 1, valueEnd - cuts[0] - 1), honourQuotes))
                return;
        }
        segmentStart = i + 1;
    }
}

// A raw parameter part without its grouping quotes.
inline QString unquoted(QStringView part, bool quotesHonoured)
{
    QString text = part.toString();
    if (quotesHonoured)
        text.remove(u'"');
    return text;
}

inline bool unquotedEquals(QStringView part, bool quotesHonoured, QStringView expected)
{
    if (!quotesHonoured || !part.contains(u'"'))
        return part == expected;
    qsizetype j = 0;
    for (const QChar c : part) {
        if (c == u'"')
            continue;
        if (j == expected.size() || expected[j] != c)
            return false;
        ++j;
    }
    return j == expected.size();
}

// The lines of a block that follow its first nested BEGIN: which of them are the block's own
// (outside every nested block). An END closes the innermost open block of its name and
// whatever was opened inside it; an END that matches nothing open is passed over.
class NestedBlocks
{
public:
    // False for BEGIN and END lines and for the lines of nested blocks.
    bool isOwnLine(QStringView name, QStringView value)
    {
        if (name == u"BEGIN") {
            m_open.append(value.toString());
            ++m_openCount[m_open.last()];
            return false;
        }
        if (name == u"END") {
            if (m_open.isEmpty())
                return false;
            const auto found = m_openCount.find(value.toString());
            if (found == m_openCount.end() || *found == 0)
                return false;
            for (QString closed = m_open.takeLast();; closed = m_open.takeLast()) {
                --m_openCount[closed];
                if (closed == value)
                    break;
            }
            return false;
        }
        return m_open.isEmpty();
    }

    void clear()
    {
        m_open.clear();
        m_openCount.clear();
    }

private:
    QStringList m_open;
    QHash<QString, qsizetype> m_openCount;
};


// Every content line of a text, unfolded once, handed to `take(name, value)` as views that
// last until the next line.
template <typename Take>
void readContentLines(QStringView text, Take &&take)
{
    LineCursor<QStringView> cursor(text);
    for (QStringView line; cursor.next(line);) {
        if (const auto parts = splitContentLine(line))
            take(parts->name, parts->value);
    }
}

// The same for UTF-8 octets, unfolded before decoding; false, after some lines perhaps,
// when they are not UTF-8.
template <typename Take>
bool readContentLines(QByteArrayView utf8, Take &&take)
{
    LineCursor<QByteArrayView> cursor(utf8);
    LineDecoder decoder;
    for (QByteArrayView octets; cursor.next(octets);) {
        const auto line = decoder.decode(octets);
        if (!line)
            return false;
        if (*line)
            take((*line)->name, (*line)->value);
    }
    return true;
}

} // namespace iCalendarParser::detail
