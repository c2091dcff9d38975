#include "platform/HtmlPlainText.h"

#include <QStringView>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The character references of HTML 4, &apos;, and the six that HTML also
// knows in capitals (&AMP;, &COPY;, &GT;, &LT;, &QUOT;, &REG;), sorted by name
// (ASCII order).
struct NamedReference
{
    const char *name;
    char16_t character;
};

constexpr NamedReference namedReferences[] = {
    {"AElig", 0x00C6}, {"AMP", 0x0026}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2}, {"Agrave", 0x00C0}, {"Alpha", 0x0391},
    {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Beta", 0x0392}, {"COPY", 0x00A9}, {"Ccedil", 0x00C7},
    {"Chi", 0x03A7}, {"Dagger", 0x2021}, {"Delta", 0x0394}, {"ETH", 0x00D0}, {"Eacute", 0x00C9},
    {"Ecirc", 0x00CA}, {"Egrave", 0x00C8}, {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Euml", 0x00CB},
    {"GT", 0x003E}, {"Gamma", 0x0393}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE}, {"Igrave", 0x00CC}, {"Iota", 0x0399},
    {"Iuml", 0x00CF}, {"Kappa", 0x039A}, {"LT", 0x003C}, {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Ntilde", 0x00D1},
    {"Nu", 0x039D}, {"OElig", 0x0152}, {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Ograve", 0x00D2},
    {"Omega", 0x03A9}, {"Omicron", 0x039F}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Ouml", 0x00D6},
    {"Phi", 0x03A6}, {"Pi", 0x03A0}, {"Prime", 0x2033}, {"Psi", 0x03A8}, {"QUOT", 0x0022}, {"REG", 0x00AE},
    {"Rho", 0x03A1}, {"Scaron", 0x0160},
    {"Sigma", 0x03A3}, {"THORN", 0x00DE}, {"Tau", 0x03A4}, {"Theta", 0x0398}, {"Uacute", 0x00DA},
    {"Ucirc", 0x00DB}, {"Ugrave", 0x00D9}, {"Upsilon", 0x03A5}, {"Uuml", 0x00DC}, {"Xi", 0x039E},
    {"Yacute", 0x00DD}, {"Yuml", 0x0178}, {"Zeta", 0x0396}, {"aacute", 0x00E1}, {"acirc", 0x00E2},
    {"acute", 0x00B4}, {"aelig", 0x00E6}, {"agrave", 0x00E0}, {"alefsym", 0x2135}, {"alpha", 0x03B1},
    {"amp", 0x0026}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x0027}, {"aring", 0x00E5}, {"asymp", 0x2248},
    {"atilde", 0x00E3}, {"auml", 0x00E4}, {"bdquo", 0x201E}, {"beta", 0x03B2}, {"brvbar", 0x00A6},
    {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0x00E7}, {"cedil", 0x00B8}, {"cent", 0x00A2},
    {"chi", 0x03C7}, {"circ", 0x02C6}, {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9},
    {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0x00A4}, {"dArr", 0x21D3}, {"dagger", 0x2020},
    {"darr", 0x2193}, {"deg", 0x00B0}, {"delta", 0x03B4}, {"diams", 0x2666}, {"divide", 0x00F7},
    {"eacute", 0x00E9}, {"ecirc", 0x00EA}, {"egrave", 0x00E8}, {"empty", 0x2205}, {"emsp", 0x2003},
    {"ensp", 0x2002}, {"epsilon", 0x03B5}, {"equiv", 0x2261}, {"eta", 0x03B7}, {"eth", 0x00F0},
    {"euml", 0x00EB}, {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x0192}, {"forall", 0x2200},
    {"frac12", 0x00BD}, {"frac14", 0x00BC}, {"frac34", 0x00BE}, {"frasl", 0x2044}, {"gamma", 0x03B3},
    {"ge", 0x2265}, {"gt", 0x003E}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hearts", 0x2665},
    {"hellip", 0x2026}, {"iacute", 0x00ED}, {"icirc", 0x00EE}, {"iexcl", 0x00A1}, {"igrave", 0x00EC},
    {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x03B9}, {"iquest", 0x00BF},
    {"isin", 0x2208}, {"iuml", 0x00EF}, {"kappa", 0x03BA}, {"lArr", 0x21D0}, {"lambda", 0x03BB},
    {"lang", 0x2329}, {"laquo", 0x00AB}, {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C},
    {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E},
    {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x003C}, {"macr", 0x00AF}, {"mdash", 0x2014},
    {"micro", 0x00B5}, {"middot", 0x00B7}, {"minus", 0x2212}, {"mu", 0x03BC}, {"nabla", 0x2207},
    {"nbsp", 0x00A0}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0x00AC}, {"notin", 0x2209},
    {"nsub", 0x2284}, {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"oacute", 0x00F3}, {"ocirc", 0x00F4},
    {"oelig", 0x0153}, {"ograve", 0x00F2}, {"oline", 0x203E}, {"omega", 0x03C9}, {"omicron", 0x03BF},
    {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"oslash", 0x00F8},
    {"otilde", 0x00F5}, {"otimes", 0x2297}, {"ouml", 0x00F6}, {"para", 0x00B6}, {"part", 0x2202},
    {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x03C6}, {"pi", 0x03C0}, {"piv", 0x03D6},
    {"plusmn", 0x00B1}, {"pound", 0x00A3}, {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D},
    {"psi", 0x03C8}, {"quot", 0x0022}, {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A},
    {"raquo", 0x00BB}, {"rarr", 0x2192}, {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C},
    {"reg", 0x00AE}, {"rfloor", 0x230B}, {"rho", 0x03C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A},
    {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x0161}, {"sdot", 0x22C5}, {"sect", 0x00A7},
    {"shy", 0x00AD}, {"sigma", 0x03C3}, {"sigmaf", 0x03C2}, {"sim", 0x223C}, {"spades", 0x2660},
    {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0x00B9}, {"sup2", 0x00B2},
    {"sup3", 0x00B3}, {"supe", 0x2287}, {"szlig", 0x00DF}, {"tau", 0x03C4}, {"there4", 0x2234},
    {"theta", 0x03B8}, {"thetasym", 0x03D1}, {"thinsp", 0x2009}, {"thorn", 0x00FE}, {"tilde", 0x02DC},
    {"times", 0x00D7}, {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0x00FA}, {"uarr", 0x2191},
    {"ucirc", 0x00FB}, {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"upsih", 0x03D2}, {"upsilon", 0x03C5},
    {"uuml", 0x00FC}, {"weierp", 0x2118}, {"xi", 0x03BE}, {"yacute", 0x00FD}, {"yen", 0x00A5},
    {"yuml", 0x00FF}, {"zeta", 0x03B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};

constexpr bool precedes(const char *a, const char *b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

constexpr bool sortedByName()
{
    for (std::size_t i = 1; i < std::size(namedReferences); ++i) {
        if (!precedes(namedReferences[i - 1].name, namedReferences[i].name))
            return false;
    }
    return true;
}
// The look-up is a binary search.
static_assert(sortedByName());

// What HTML gives numeric references 0x80 to 0x9F (Windows-1252, as word
// processors write them); the five it leaves undefined stay as they are.
constexpr char16_t windows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char16_t replacementCharacter = 0xFFFD;
constexpr char16_t objectReplacementCharacter = 0xFFFC;
constexpr char16_t noBreakSpace = 0x00A0;

// Beyond this nesting, list items are indented no further: the indentation of
// a deeply nested list would otherwise grow with the square of its length.
constexpr int deepestIndentedList = 8;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

bool is(QStringView name, const char *known)
{
    return name.compare(QLatin1String(known), Qt::CaseInsensitive) == 0;
}

bool isAnyOf(QStringView name, std::initializer_list<const char *> known)
{
    return std::any_of(known.begin(), known.end(), [name](const char *k) { return is(name, k); });
}

// Elements that begin and end a line of their own.
bool isBlock(QStringView name)
{
    if (name.size() == 2 && (name[0] == u'h' || name[0] == u'H') && name[1] >= u'1' && name[1] <= u'6')
        return true;
    return isAnyOf(name, {"p", "div", "address", "article", "aside", "blockquote", "body", "caption", "center",
                          "dd", "details", "dialog", "dir", "dl", "dt", "fieldset", "figcaption", "figure",
                          "footer", "form", "header", "html", "legend", "main", "menu", "nav", "section",
                          "summary", "table", "tbody", "td", "tfoot", "th", "thead", "tr"});
}

// Elements whose contents are never shown and are not markup either.
bool isRawText(QStringView name)
{
    return isAnyOf(name, {"script", "style", "title", "iframe", "noembed", "noframes", "xmp"});
}

std::optional<char16_t> namedReference(QStringView name)
{
    if (name.size() > 8)
        return std::nullopt;
    char key[9] = {};
    for (qsizetype i = 0; i < name.size(); ++i)
        key[i] = char(name[i].unicode());
    const auto found = std::lower_bound(std::begin(namedReferences), std::end(namedReferences), key,
                                        [](const NamedReference &r, const char *k) { return std::strcmp(r.name, k) < 0; });
    if (found == std::end(namedReferences) || std::strcmp(found->name, key) != 0)
        return std::nullopt;
    return found->character;
}

// Collects the text, collapsing white space the way HTML lays it out.
class PlainTextWriter
{
public:
    explicit PlainTextWriter(qsizetype expected) { m_out.reserve(expected); }

    void setHidden(bool hidden) { m_hidden = hidden; }
    void setPreformatted(bool on) { m_preformatted = on; }
    bool preformatted() const { return m_preformatted; }
    // What is written so far, trailing white space included.
    qsizetype size() const { return m_out.size(); }

    void character(char32_t c)
    {
        if (m_hidden)
            return;
        if (c < 0x10000 && isHtmlSpace(QChar(char16_t(c)))) {
            space(char16_t(c));
            return;
        }
        flushSpace();
        m_markerDepth = noMarker;
        if (c == noBreakSpace)
            m_out.append(u' ');
        else if (c >= 0x10000)
            m_out.append(QChar::fromUcs4(c));
        else
            m_out.append(QChar(char16_t(c)));
    }

    // Where a block starts or ends (a paragraph, a heading, a list…). Blocks
    // that open a list item, or close empty, before its first text stay on
    // the marker's line: <li><p>text</p></li> reads "• text".
    void blockBoundary()
    {
        if (m_markerDepth != noMarker)
            return;
        endLine();
    }

    // Where a list item or a whole list ends: the next text is on a line of
    // its own, even after an item left empty.
    void endLine()
    {
        m_pendingSpace = false;
        m_markerDepth = noMarker;
        if (!m_hidden && !m_out.isEmpty() && !m_out.endsWith(u'\n'))
            m_out.append(u'\n');
    }

    void lineBreak()
    {
        m_pendingSpace = false;
        m_markerDepth = noMarker;
        if (!m_hidden)
            m_out.append(u'\n');
    }

    // A list item's marker, indented by its nesting; the item's text follows
    // after one space. A list nested in an item that has no text yet puts its
    // first marker beside the item's, as HTML lays it out ("• • text").
    void marker(int depth, const QString &text)
    {
        if (m_hidden)
            return;
        if (m_markerDepth != noMarker && depth > m_markerDepth) {
            flushSpace();
        } else {
            endLine();
            m_out.append(QString(2 * std::clamp(depth - 1, 0, deepestIndentedList - 1), u' '));
        }
        m_out.append(text);
        m_markerDepth = depth;
        m_pendingSpace = true;
    }

    QString result() const { return m_out.trimmed(); }

private:
    static constexpr int noMarker = -1;

    void space(char16_t c)
    {
        if (!m_preformatted) {
            if (!m_out.isEmpty() && !m_out.endsWith(u'\n'))
                m_pendingSpace = true;
            return;
        }
        // A CR LF pair is one line break.
        const bool secondHalf = c == u'\n' && m_lastWasCarriageReturn;
        flushSpace();
        m_markerDepth = noMarker;
        if (secondHalf)
            return;
        m_out.append(c == u'\r' ? u'\n' : QChar(c));
        m_lastWasCarriageReturn = c == u'\r';
    }

    void flushSpace()
    {
        m_lastWasCarriageReturn = false;
        if (m_pendingSpace)
            m_out.append(u' ');
        m_pendingSpace = false;
    }

    QString m_out;
    bool m_pendingSpace = false;
    bool m_hidden = false;
    bool m_preformatted = false;
    bool m_lastWasCarriageReturn = false;
    // The nesting of the list item whose marker was written last, while no
    // text has followed it; noMarker otherwise.
    int m_markerDepth = noMarker;
};

struct Tag
{
    QStringView name;
    bool isEnd = false;
    qsizetype next = 0; // just after its ">"
    // The value of its first "start" attribute (an ordered list's first
    // number), when it has one.
    std::optional<QStringView> start;
};

// The tag that starts at `from` (a "<" followed by a letter, or "</" and a
// letter), read as HTML reads one: attribute values in quotes may hold ">".
// Nothing when the input ends before the tag does.
std::optional<Tag> readTag(QStringView html, qsizetype from)
{
    const qsizetype size = html.size();
    Tag tag;
    qsizetype i = from + 1;
    if (html[i] == u'/') {
        tag.isEnd = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < size && !isHtmlSpace(html[i]) && html[i] != u'/' && html[i] != u'>')
        ++i;
    tag.name = html.sliced(nameStart, i - nameStart);
    while (i < size) {
        const QChar c = html[i];
        if (c == u'>') {
            tag.next = i + 1;
            return tag;
        }
        if (isHtmlSpace(c) || c == u'/') {
            ++i;
            continue;
        }
        // An attribute's name, then perhaps "=" and its value.
        const qsizetype attributeStart = i;
        while (i < size && !isHtmlSpace(html[i]) && html[i] != u'/' && html[i] != u'>' && html[i] != u'=')
            ++i;
        const QStringView attribute = html.sliced(attributeStart, i - attributeStart);
        while (i < size && isHtmlSpace(html[i]))
            ++i;
        if (i >= size || html[i] != u'=')
            continue;
        ++i;
        while (i < size && isHtmlSpace(html[i]))
            ++i;
        qsizetype valueStart = i;
        qsizetype valueEnd = i;
        if (i < size && (html[i] == u'"' || html[i] == u'\'')) {
            const qsizetype close = html.indexOf(html[i], i + 1);
            if (close < 0)
                return std::nullopt;
            valueStart = i + 1;
            valueEnd = close;
            i = close + 1;
        } else {
            while (i < size && !isHtmlSpace(html[i]) && html[i] != u'>')
                ++i;
            valueEnd = i;
        }
        if (!tag.start && is(attribute, "start"))
            tag.start = html.sliced(valueStart, valueEnd - valueStart);
    }
    return std::nullopt;
}

// An ordered list's first number, read as HTML reads an integer: white space,
// a sign, digits, and whatever follows them ignored ("3", " 3", "+3", "3a"
// and "-2" are numbers, "" and "a" are not: the list starts at 1).
qint64 listStart(std::optional<QStringView> value)
{
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (!value)
        return 1;
    const QStringView v = *value;
    qsizetype i = 0;
    while (i < v.size() && isHtmlSpace(v[i]))
        ++i;
    const bool negative = i < v.size() && v[i] == u'-';
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+'))
        ++i;
    if (i >= v.size() || !isAsciiDigit(v[i]))
        return 1;
    qint64 number = 0;
    for (; i < v.size() && isAsciiDigit(v[i]); ++i)
        number = std::min(largest, number * 10 + (v[i].unicode() - u'0'));
    return negative ? -number : number;
}

// The character reference that starts at `from` (an "&"): its character and
// where the text goes on, or nothing when the "&" is a plain ampersand.
std::optional<std::pair<char32_t, qsizetype>> readReference(QStringView html, qsizetype from)
{
    const qsizetype size = html.size();
    qsizetype i = from + 1;
    if (i < size && html[i] == u'#') {
        ++i;
        const bool hex = i < size && (html[i] == u'x' || html[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digitsStart = i;
        char32_t value = 0;
        bool tooLarge = false;
        while (i < size && (hex ? isHexDigit(html[i]) : isAsciiDigit(html[i]))) {
            const int digit = isAsciiDigit(html[i]) ? html[i].unicode() - u'0' : (html[i].unicode() | 0x20) - u'a' + 10;
            if (!tooLarge)
                value = value * (hex ? 16 : 10) + char32_t(digit);
            tooLarge = tooLarge || value > 0x10FFFF;
            ++i;
        }
        if (i == digitsStart)
            return std::nullopt;
        if (i < size && html[i] == u';')
            ++i;
        if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
            value = replacementCharacter;
        else if (value >= 0x80 && value <= 0x9F)
            value = windows1252[value - 0x80];
        return std::pair{value, i};
    }
    const qsizetype nameStart = i;
    while (i < size && i - nameStart <= 8 && (isAsciiLetter(html[i]) || isAsciiDigit(html[i])))
        ++i;
    const std::optional<char16_t> character = namedReference(html.sliced(nameStart, i - nameStart));
    if (!character)
        return std::nullopt;
    if (i < size && html[i] == u';')
        return std::pair{char32_t(*character), i + 1};
    // Without its semicolon only an old Latin-1 reference counts, as browsers
    // read "&eacute" and "&amp", and only where no letter or digit follows.
    if (*character > 0xFF)
        return std::nullopt;
    return std::pair{char32_t(*character), i};
}

struct List
{
    bool ordered = false;
    qint64 next = 1;
};

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// A reference's name or number that runs to the end of the text: what the
// rest of a longer text would make of it is not known.
bool referenceRunsToEnd(QStringView html, qsizetype from)
{
    qsizetype i = from + 1;
    if (i < html.size() && html[i] == u'#')
        ++i;
    while (i < html.size() && (isAsciiLetter(html[i]) || isAsciiDigit(html[i])))
        ++i;
    return i == html.size();
}

// Reads `html` until its end, or until more than `maxText` characters of
// text are written. `cut`: `html` is the start of a longer text, so a tag,
// comment, script or reference running to its end is not known to be left
// open (the rest would tell): the reading stops before it.
PlainTextExcerpt read(QStringView html, bool cut, qsizetype maxText)
{
    const qsizetype size = html.size();
    PlainTextWriter out(std::min(size, maxText));
    std::vector<List> lists;
    int preformatted = 0;
    // Once a tag runs to the end of the input unclosed, no later "<" can
    // close one either: the rest is text, and the reading stays linear.
    bool tagsEnded = false;
    const auto stopped = [&out] { return PlainTextExcerpt{out.result(), false}; };

    qsizetype i = 0;
    while (i < size) {
        if (out.size() > maxText)
            return stopped();
        const QChar c = html[i];
        if (c == u'<' && cut) {
            // What the rest of the text would make of these is not known.
            const QStringView rest = html.sliced(i);
            if (rest.size() == 1 || rest == u"</" || rest == u"<!" || rest == u"<!-" || rest == u"<?")
                return stopped();
        }
        if (c == u'<' && !tagsEnded && i + 1 < size) {
            const QChar after = html[i + 1];
            if (after == u'!' && html.sliced(i).startsWith(u"<!--")) {
                // A comment, "<!-->" and "<!--->" included; one left open hides the rest.
                const qsizetype close = html.indexOf(u"-->", i + 2);
                if (close < 0)
                    return PlainTextExcerpt{out.result(), !cut};
                i = close + 3;
                continue;
            }
            if ((after == u'!' && i + 2 < size && (isAsciiLetter(html[i + 2]) || html[i + 2] == u'['))
                || (after == u'?' && i + 2 < size && isAsciiLetter(html[i + 2]))) {
                // A declaration (<!DOCTYPE …>, <![CDATA[…) or a processing instruction.
                const qsizetype close = html.indexOf(u'>', i + 2);
                if (close < 0 && cut)
                    return stopped();
                if (close < 0) {
                    tagsEnded = true;
                } else {
                    i = close + 1;
                    continue;
                }
            } else if (isAsciiLetter(after) || (after == u'/' && i + 2 < size && isAsciiLetter(html[i + 2]))) {
                const std::optional<Tag> tag = readTag(html, i);
                if (!tag && cut)
                    return stopped();
                if (!tag) {
                    tagsEnded = true;
                } else {
                    i = tag->next;
                    const QStringView name = tag->name;
                    if (!tag->isEnd && isRawText(name)) {
                        // Its contents go up to its own end tag; an element never
                        // closed hides the rest.
                        const QString end = QStringLiteral("</") + name.toString();
                        const qsizetype close = html.indexOf(end, i, Qt::CaseInsensitive);
                        if (close < 0)
                            return PlainTextExcerpt{out.result(), !cut};
                        i = close;
                        continue;
                    }
                    if (is(name, "br")) {
                        if (!tag->isEnd)
                            out.lineBreak();
                    } else if (is(name, "hr")) {
                        out.endLine();
                        out.lineBreak();
                    } else if (is(name, "img")) {
                        if (!tag->isEnd)
                            out.character(objectReplacementCharacter);
                    } else if (is(name, "li")) {
                        if (tag->isEnd) {
                            out.endLine();
                        } else if (lists.empty() || !lists.back().ordered) {
                            out.marker(int(lists.size()), QStringLiteral("\u2022"));
                        } else {
                            out.marker(int(lists.size()), QString::number(lists.back().next++) + u'.');
                        }
                    } else if (isAnyOf(name, {"ul", "ol"})) {
                        if (!tag->isEnd) {
                            out.blockBoundary();
                            const bool ordered = is(name, "ol");
                            lists.push_back(List{ordered, ordered ? listStart(tag->start) : 1});
                        } else {
                            out.endLine();
                            if (!lists.empty())
                                lists.pop_back();
                        }
                    } else if (is(name, "pre")) {
                        out.blockBoundary();
                        preformatted = tag->isEnd ? std::max(0, preformatted - 1) : preformatted + 1;
                        out.setPreformatted(preformatted > 0);
                        // The line break that directly follows <pre> is not part of its text.
                        if (!tag->isEnd && html.sliced(i).startsWith(u"\r\n"))
                            i += 2;
                        else if (!tag->isEnd && i < size && (html[i] == u'\n' || html[i] == u'\r'))
                            ++i;
                    } else if (is(name, "head")) {
                        out.setHidden(!tag->isEnd);
                    } else if (isBlock(name)) {
                        if (is(name, "body"))
                            out.setHidden(false);
                        out.blockBoundary();
                    }
                    continue;
                }
            }
        }
        if (c == u'&') {
            if (cut && referenceRunsToEnd(html, i))
                return stopped();
            if (const auto reference = readReference(html, i)) {
                out.character(reference->first);
                i = reference->second;
                continue;
            }
        }
        if (c.isHighSurrogate() && i + 1 < size) {
            out.character(QChar::surrogateToUcs4(c, html[i + 1]));
            i += 2;
            continue;
        }
        out.character(c.unicode());
        ++i;
    }
    return PlainTextExcerpt{out.result(), !cut};
}

} // namespace

QString htmlToPlainText(const QString &input)
{
    // Such a text has no UTF-8 form: there is nothing to read.
    if (hasLoneSurrogate(input))
        return input;
    return read(input, false, std::numeric_limits<qsizetype>::max()).text;
}

PlainTextExcerpt htmlToPlainTextExcerpt(const QString &input, qsizetype maxRead, qsizetype maxText)
{
    qsizetype readSize = std::min(input.size(), std::max<qsizetype>(maxRead, 0));
    // A pair of surrogates is read whole or not at all.
    if (readSize > 0 && readSize < input.size() && input.at(readSize - 1).isHighSurrogate())
        --readSize;
    const QStringView html = QStringView(input).first(readSize);
    const bool cut = readSize < input.size();
    if (hasLoneSurrogate(html)) {
        const qsizetype kept = std::min(readSize, std::max<qsizetype>(maxText, 0));
        return PlainTextExcerpt{html.first(kept).toString(), kept == input.size()};
    }
    return read(html, cut, std::max<qsizetype>(maxText, 0));
}
