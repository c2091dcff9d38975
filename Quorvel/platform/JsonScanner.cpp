#include "platform/JsonScanner.h"

#include <QByteArray>

#include <cmath>

namespace {

// Bytes that stand for themselves in a text: printable ASCII but '"' and '\\'.
constexpr auto plainAscii = [] {
    // Control bytes and every byte from 0x80 stay false, as do quote and backslash, so the fast
    // run stops there and the slower checks in readRawText take over.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits of a \u escape at `p`, or -1.
int unit(const char *p, const char *end)
{
    if (end - p < 4)
        return -1;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        // For example, "00e9" builds 0, 0, 14, then 14 * 16 + 9 = 233.
        value = value * 16 + digit;
    }
    return value;
}

// The length of the well-formed UTF-8 sequence of more than one byte at
// `p`, or 0: no overlong form, no surrogate, nothing past U+10FFFF.
int sequenceLength(const uchar *p, const uchar *end)
{
    const uchar c = p[0];
    int n = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    // The lead byte picks the length and narrows the range of the second byte. E0 needs A0 or more
    // and F0 needs 90 or more, which refuses overlong forms. ED stops at 9F to refuse surrogates,
    // and F4 stops at 8F to stay at or below U+10FFFF. C0, C1, F5 and up, and lone continuation
    // bytes give 0.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c == 0xE0) {
        n = 3;
        low = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
        n = 3;
    } else if (c == 0xED) {
        n = 3;
        high = 0x9F;
    } else if (c == 0xF0) {
        n = 4;
        low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        n = 4;
    } else if (c == 0xF4) {
        n = 4;
        high = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before p[1] is read, so a lone C3 at the end gives 0.
    if (end - p < n || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return n;
}

} // namespace

JsonScanner::JsonScanner(QByteArrayView text)
    : m_at(text.data())
    , m_end(text.data() + text.size())
{
}

void JsonScanner::skipBlanks()
{
    while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
        ++m_at;
}

bool JsonScanner::expect(char c)
{
    skipBlanks();
    if (m_at == m_end || *m_at != c)
        return false;
    ++m_at;
    return true;
}

bool JsonScanner::open(char c)
{
    // The depth test comes first, so a 65th level fails without consuming its bracket.
    if (m_depth >= maxDepth || !expect(c))
        return false;
    m_first[size_t(m_depth++)] = true;
    return true;
}

bool JsonScanner::beginObject()
{
    return open('{');
}

bool JsonScanner::beginArray()
{
    return open('[');
}

JsonScanner::Next JsonScanner::next(char close)
{
    skipBlanks();
    if (m_depth == 0 || m_at == m_end)
        return Next::error;
    bool &first = m_first[size_t(m_depth - 1)];
    if (*m_at == close) {
        ++m_at;
        --m_depth;
        return Next::end;
    }
    // A comma is required before every item but the first, so "[,1]" and "[1 2]" both give
    // Next::error.
    if (!first) {
        if (*m_at != ',')
            return Next::error;
        ++m_at;
    }
    first = false;
    return Next::item;
}

JsonScanner::Next JsonScanner::nextMember(QByteArrayView *name)
{
    const Next n = next('}');
    if (n != Next::item)
        return n;
    RawText raw;
    // Names with escapes are refused, so the name can be handed out as the raw bytes without
    // decoding.
    if (!readRawText(&raw) || raw.escaped || !expect(':'))
        return Next::error;
    *name = raw.raw;
    return Next::item;
}

JsonScanner::Next JsonScanner::nextElement()
{
    return next(']');
}

bool JsonScanner::readRawText(RawText *out)
{
    if (!expect('"'))
        return false;
    const char *start = m_at;
    bool escaped = false;
    while (m_at < m_end) {
        // The run of printable ASCII other than '"' and '\\' first.
        while (m_at < m_end && plainAscii[uchar(*m_at)])
            ++m_at;
        if (m_at == m_end)
            break;
        const auto c = uchar(*m_at);
        if (c == '"') {
            out->raw = QByteArrayView(start, m_at - start);
            out->escaped = escaped;
            ++m_at;
            return true;
        }
        // A raw control byte inside a text is invalid JSON; it must be written as an escape.
        if (c < 0x20)
            return false;
        if (c >= 0x80) {
            const int n = sequenceLength(reinterpret_cast<const uchar *>(m_at), reinterpret_cast<const uchar *>(m_end));
            if (n == 0)
                return false;
            m_at += n;
            continue;
        }
        // An escape; a \u surrogate only as a high one followed by a low one.
        escaped = true;
        if (++m_at == m_end)
            return false;
        switch (*m_at) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            ++m_at;
            break;
        case 'u': {
            const int u = unit(m_at + 1, m_end);
            if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF))
                return false;
            m_at += 5;
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                    return false;
                const int low = unit(m_at + 2, m_end);
                if (low < 0xDC00 || low > 0xDFFF)
                    return false;
                m_at += 6;
            }
            break;
        }
        default:
            return false;
        }
    }
    // The input ran out before the closing quote.
    return false;
}

bool JsonScanner::text(const RawText &raw, QString *out)
{
    if (!raw.escaped) {
        *out = QString::fromUtf8(raw.raw);
        return true;
    }
    QString value;
    value.reserve(raw.raw.size());
    const char *p = raw.raw.data();
    const char *end = p + raw.raw.size();
    while (p < end) {
        const char *run = p;
        while (p < end && *p != '\\')
            ++p;
        value += QString::fromUtf8(QByteArrayView(run, p - run));
        if (p == end)
            break;
        // p[1] exists for any raw text accepted by readRawText, which takes only complete escapes.
        const char e = p[1];
        p += 2;
        switch (e) {
        case 'b': value += u'\b'; break;
        case 'f': value += u'\f'; break;
        case 'n': value += u'\n'; break;
        case 'r': value += u'\r'; break;
        case 't': value += u'\t'; break;
        case 'u': {
            const int u = unit(p, end);
            if (u < 0)
                return false;
            // Each unit is appended as one UTF-16 code unit, so the two escapes of a surrogate
            // pair join into one character.
            value += QChar(char16_t(u));
            p += 4;
            break;
        }
        default: value += QLatin1Char(e); break; // '"', '\\' or '/'
        }
    }
    *out = value;
    return true;
}

bool JsonScanner::readNumber(double *out)
{
    skipBlanks();
    // The minus sign is refused here; skipValue steps over it itself before calling this.
    if (m_at == m_end || *m_at == '-')
        return false;
    const char *start = m_at;
    // A leading zero stands alone: in "012" only "0" is read, and the following '1' then fails the
    // next comma check.
    if (*m_at == '0') {
        ++m_at;
    } else if (isDigit(*m_at)) {
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    } else {
        return false;
    }
    if (m_at < m_end && *m_at == '.') {
        ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
        ++m_at;
        if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
    }
    bool ok = false;
    // fromRawData converts the checked digits where they lie, without a copy.
    const double value = QByteArray::fromRawData(start, m_at - start).toDouble(&ok);
    // A value too large for a double, such as 1e400, is refused.
    if (!ok || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

bool JsonScanner::literal(QByteArrayView word)
{
    skipBlanks();
    // The comparison is byte for byte, so "True" fails. A trailing "truex" leaves 'x' for the next
    // call to refuse.
    if (m_end - m_at < word.size() || QByteArrayView(m_at, word.size()) != word)
        return false;
    m_at += word.size();
    return true;
}

bool JsonScanner::readBool(bool *out)
{
    if (literal("true")) {
        *out = true;
        return true;
    }
    if (literal("false")) {
        *out = false;
        return true;
    }
    return false;
}

bool JsonScanner::takeNull()
{
    return literal("null");
}

bool JsonScanner::skipValue()
{
    skipBlanks();
    if (m_at == m_end)
        return false;
    switch (*m_at) {
    case '{':
        return readObject([this](QByteArrayView) { return skipValue(); });
    case '[':
        return readArray([this] { return skipValue(); });
    case '"': {
        RawText raw;
        return readRawText(&raw);
    }
    case 't':
    case 'f': {
        bool b = false;
        return readBool(&b);
    }
    case 'n':
        return takeNull();
    case '-':
        ++m_at; // a negative number passes like any other
        if (m_at == m_end || !isDigit(*m_at))
            return false;
        [[fallthrough]];
    // Digits and any other byte land here, and readNumber refuses anything that is not a digit.
    default: {
        double d = 0;
        return readNumber(&d);
    }
    }
}

bool JsonScanner::atEnd()
{
    skipBlanks();
    // An unclosed container at the end of the input still counts as not at the end.
    return m_at == m_end && m_depth == 0;
}
