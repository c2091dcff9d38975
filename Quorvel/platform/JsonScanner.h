#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>

// Reads JSON text (UTF-8) in one pass without building a document: the
// caller walks the form it expects, asking in turn for an object's members,
// an array's elements, a text, a number, a boolean or a null, and skips what
// it does not want.
//
// It is strict and says no rather than guess: every call returns false (or
// Next::error) on text that is not what was asked or that might not be valid
// JSON (a control character or invalid UTF-8 in a text, a lone surrogate, a
// nesting deeper than `maxDepth`, …). The caller then hands the whole text to
// the full parser, which decides and says what was wrong. Once a call has
// failed, the scanner's position means nothing.
class JsonScanner
{
public:
    static constexpr int maxDepth = 64;

    explicit JsonScanner(QByteArrayView text);

    // A text as it stands between its quotes, and whether it holds escapes
    // (then `raw` is not its value: decode it with text()).
    struct RawText {
        QByteArrayView raw;
        bool escaped = false;
    };

    enum class Next { item, end, error };

    // '{': then nextMember() until it gives Next::end.
    bool beginObject();
    // The next member's name (its raw text, escapes refused) and the ':'
    // after it; Next::end at the closing '}'.
    Next nextMember(QByteArrayView *name);
    // '[': then nextElement() until it gives Next::end.
    bool beginArray();
    // Next::item when an element follows (read it next); Next::end at ']'.
    Next nextElement();

    // A whole object: `member(name)` is called for each member in turn and
    // must read or skip its value; false as soon as it returns false or the
    // object is not well formed.
    template<typename Member>
    bool readObject(Member member)
    {
        if (!beginObject())
            return false;
        QByteArrayView name;
        for (;;) {
            const Next n = nextMember(&name);
            if (n != Next::item)
                return n == Next::end;
            if (!member(name))
                return false;
        }
    }
    // A whole array, `element()` reading each element.
    template<typename Element>
    bool readArray(Element element)
    {
        if (!beginArray())
            return false;
        for (;;) {
            const Next n = nextElement();
            if (n != Next::item)
                return n == Next::end;
            if (!element())
                return false;
        }
    }

    // A text, its raw form kept (see RawText).
    bool readRawText(RawText *out);
    // The value of a raw text, escapes decoded.
    static bool text(const RawText &raw, QString *out);
    // A number as JSON writes it, not negative (leading minus refused).
    bool readNumber(double *out);
    bool readBool(bool *out);
    // Whether a null comes next; it is read when it does.
    bool takeNull();
    // Any value, checked as it is passed over.
    bool skipValue();
    // Only blanks are left.
    bool atEnd();

private:
    void skipBlanks();
    bool expect(char c);
    Next next(char close);
    bool open(char c);
    bool literal(QByteArrayView word);

    const char *m_at;
    const char *m_end;
    // Per open container: no member or element read yet.
    std::array<bool, maxDepth> m_first{};
    int m_depth = 0;
};
