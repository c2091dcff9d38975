/*
 * Each console line is bounded with boundedText(), its control characters are turned into visible
 * escapes, and it goes either to the sink a test installed or to standard output as UTF-8 with a
 * line feed, flushed at once. The sink lives in a function-local static, so it exists from its
 * first use. setConsoleSink() swaps it, and an empty function sends lines back to standard output.
 */
#include "platform/Console.h"

#include "platform/DisplayText.h"

#include <algorithm>
#include <cstdio>

namespace {
std::function<void(const QString &)> &sink()
{
    // As a function-local static it is built on the first call, so console() and setConsoleSink()
    // can run before or during static initialisation.
    static std::function<void(const QString &)> s;
    return s;
}

bool needsEscape(char16_t c)
{
    // Checked per UTF-16 code unit. All the direction controls sit in the Basic Multilingual
    // Plane, so one unit each catches them, as it catches the C0 range, DEL to the C1 range and
    // the two separators.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isDirectionControl(c);
}

} // namespace

QString consoleEscaped(const QString &line)
{
    // The common case returns the line itself, with no new string built.
    if (std::none_of(line.cbegin(), line.cend(), [](QChar c) { return needsEscape(c.unicode()); }))
        return line;
    QString out;
    out.reserve(line.size() + 16);
    for (const QChar ch : line) {
        const char16_t c = ch.unicode();
        if (!needsEscape(c)) {
            out.append(ch);
            continue;
        }
        switch (c) {
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        case 0x1B:
            out.append(QLatin1String("\\e"));
            break;
        default:
            out.append(c <= 0xFF ? QLatin1String("\\x") : QLatin1String("\\u"));
            out.append(QString::number(c, 16).toUpper().rightJustified(c <= 0xFF ? 2 : 4, u'0'));
        }
    }
    return out;
}

void console(const QString &raw)
{
    // Bounded before the escapes, which never end up cut in two.
    const QString line = consoleEscaped(boundedText(raw));
    if (sink()) {
        sink()(line);
        return;
    }
    // The line feed is added to the bytes before the one fwrite, so the text and its end go out
    // together and the flush then passes the whole line to a piped reader.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void setConsoleSink(std::function<void(const QString &)> s)
{
    sink() = std::move(s);
}
