#include "ICContentLines.h"

namespace iCalendarParser {

namespace {

constexpr char16_t quote = u'"';

template <typename Text, typename Char>
bool isFoldAt(const Text &text, qsizetype i, Char cr, Char lf, Char space, Char tab)
{
    return i + 2 < text.size() && text[i] == cr && text[i + 1] == lf
           && (text[i + 2] == space || text[i + 2] == tab);
}

// Where the name of a content line ends: the first colon at or after `from` that is not
// inside a quoted parameter value. A quote that never closes is taken as an ordinary
// character, so such a line still ends its name at its first colon.
qsizetype nameEnd(QStringView line, qsizetype from)
{
    bool quoted = false;
    for (qsizetype i = from; i < line.size(); ++i) {
        if (line[i] == quote)
            quoted = !quoted;
        else if (line[i] == u':' && !quoted)
            return i;
    }
    return line.indexOf(u':', from);
}

std::optional<ContentLine> readContentLine(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && line[start] == u':')
        ++start;
    if (start == line.size())
        return std::nullopt;
    const qsizetype colon = nameEnd(line, start);
    if (colon < 0 || colon + 1 == line.size())
        return std::nullopt;
    return ContentLine{line.sliced(start, colon - start).toString(),
                       line.sliced(colon + 1).toString()};
}

QList<QStringView> splitAt(QStringView text, char16_t separator, bool honourQuotes)
{
    QList<QStringView> parts;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (honourQuotes && text[i] == quote) {
            quoted = !quoted;
        } else if (text[i] == separator && !quoted) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.sliced(start));
    return parts;
}

QString withoutQuotes(QStringView text, bool honourQuotes)
{
    QString result = text.toString();
    if (honourQuotes)
        result.remove(quote);
    return result;
}

} // namespace

QString unfold(QStringView text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (isFoldAt(text, i, QChar(u'\r'), QChar(u'\n'), QChar(u' '), QChar(u'\t'))) {
            i += 3;
            continue;
        }
        result.append(text[i]);
        ++i;
    }
    return result;
}

QByteArray unfoldOctets(QByteArrayView octets)
{
    QByteArray result;
    result.reserve(octets.size());
    qsizetype i = 0;
    while (i < octets.size()) {
        if (isFoldAt(octets, i, '\r', '\n', ' ', '\t')) {
            i += 3;
            continue;
        }
        result.append(octets[i]);
        ++i;
    }
    return result;
}

QList<ContentLine> contentLines(QStringView text)
{
    const QString unfolded = unfold(text);
    const QStringView all(unfolded);
    QList<ContentLine> lines;
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u"\r\n", start);
        if (end < 0)
            end = all.size();
        if (auto line = readContentLine(all.sliced(start, end - start)))
            lines.append(std::move(*line));
        start = end + 2;
    }
    return lines;
}

QList<ContentLine> propertiesNamed(const QList<ContentLine> &lines, QStringView key)
{
    QList<ContentLine> result;
    for (const ContentLine &line : lines) {
        if (line.name.startsWith(key))
            result.append(line);
    }
    return result;
}

std::optional<ContentLine> firstPropertyNamed(const QList<ContentLine> &lines, QStringView key)
{
    for (const ContentLine &line : lines) {
        if (line.name.startsWith(key))
            return line;
    }
    return std::nullopt;
}

QList<ICComponent> componentsNamed(const QList<ContentLine> &lines, QStringView componentName)
{
    QList<ICComponent> components;
    std::optional<QList<ContentLine>> own;
    std::optional<QList<ContentLine>> children;
    for (const ContentLine &line : lines) {
        const bool begins = line.name == u"BEGIN";
        const bool opensThis = begins && line.value == componentName;
        if (!own) {
            if (!opensThis)
                continue;
            own.emplace();
        }
        if (!children && begins && !opensThis)
            children.emplace();
        (children ? *children : *own).append(line);
        if (line.name == u"END" && line.value == componentName) {
            components.append(ICComponent{std::move(*own), children.value_or(QList<ContentLine>{})});
            own.reset();
            children.reset();
        }
    }
    return components;
}

QList<Parameter> propertyParameters(QStringView text)
{
    const bool honourQuotes = text.count(quote) % 2 == 0;
    QList<Parameter> parameters;
    for (QStringView segment : splitAt(text, u';', honourQuotes)) {
        const QList<QStringView> parts = splitAt(segment, u'=', honourQuotes);
        if (parts.size() >= 2)
            parameters.append(Parameter{withoutQuotes(parts[0], honourQuotes),
                                        withoutQuotes(parts[1], honourQuotes)});
    }
    return parameters;
}

std::optional<qint64> parseInteger(QStringView text)
{
    const qsizetype digitsStart = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (digitsStart == text.size())
        return std::nullopt;
    for (qsizetype i = digitsStart; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString unescapeText(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n' || next == u'N') {
                result.append(u'\n');
                ++i;
                continue;
            }
            if (next == u',' || next == u';' || next == u'\\') {
                result.append(next);
                ++i;
                continue;
            }
        }
        result.append(text[i]);
    }
    return result;
}

} // namespace iCalendarParser
