#include "ICContentLines.h"

#include <QHash>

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

// Copies the text without its folds (a line break followed by a blank or a
// tab), a run at a time rather than a character at a time.
template <typename Out, typename View, typename Char>
Out unfoldRuns(View text, Char cr, Char lf, Char space, Char tab)
{
    Out result;
    result.reserve(text.size());
    qsizetype start = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(cr, from);
        if (at < 0)
            break;
        if (isFoldAt(text, at, cr, lf, space, tab)) {
            result.append(text.sliced(start, at - start));
            start = at + 3;
        }
        from = at + 1;
    }
    result.append(text.sliced(start));
    return result;
}

bool hasFold(QStringView text)
{
    for (qsizetype at = text.indexOf(u'\r'); at >= 0; at = text.indexOf(u'\r', at + 1)) {
        if (isFoldAt(text, at, QChar(u'\r'), QChar(u'\n'), QChar(u' '), QChar(u'\t')))
            return true;
    }
    return false;
}

QString unfold(QStringView text)
{
    return unfoldRuns<QString>(text, QChar(u'\r'), QChar(u'\n'), QChar(u' '), QChar(u'\t'));
}

QByteArray unfoldOctets(QByteArrayView octets)
{
    return unfoldRuns<QByteArray>(octets, '\r', '\n', ' ', '\t');
}

QList<ContentLine> contentLines(QStringView text)
{
    // Text read from bytes has been unfolded already; copy only when needed.
    QString unfolded;
    QStringView all = text;
    if (hasFold(text)) {
        unfolded = unfold(text);
        all = unfolded;
    }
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

// The lines of a block's own that follow its first nested block: writers put properties
// after a VALARM as often as before it. The nested blocks' lines stay out, so a VALARM's
// DESCRIPTION or TRIGGER never passes for the event's. An END closes the innermost open
// block of its name and whatever was opened inside it; an END that matches nothing open is
// passed over.
QList<ContentLine> ownLines(const ICComponent &component)
{
    QList<ContentLine> own = component.properties;
    QStringList open;
    QHash<QString, qsizetype> openCount;
    for (const ContentLine &line : component.childProperties) {
        if (line.name == u"BEGIN") {
            open.append(line.value);
            ++openCount[line.value];
        } else if (line.name == u"END") {
            if (openCount.value(line.value) == 0)
                continue;
            for (QString closed = open.takeLast();; closed = open.takeLast()) {
                --openCount[closed];
                if (closed == line.value)
                    break;
            }
        } else if (open.isEmpty()) {
            own.append(line);
        }
    }
    return own;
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
    if (!text.contains(u'\\'))
        return text.toString();
    QString result;
    result.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'\\')
            continue;
        const QChar next = text[i + 1];
        QChar replacement;
        if (next == u'n' || next == u'N')
            replacement = u'\n';
        else if (next == u',' || next == u';' || next == u'\\')
            replacement = next;
        else
            continue;
        result.append(text.sliced(start, i - start));
        result.append(replacement);
        ++i;
        start = i + 1;
    }
    result.append(text.sliced(start));
    return result;
}

} // namespace iCalendarParser
