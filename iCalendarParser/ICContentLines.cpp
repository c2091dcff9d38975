#include "ICContentLines.h"

#include "ICLineCursor.h"

#include <QHash>

namespace iCalendarParser {

namespace {

// Copies the text without its folds (a line break followed by a blank or a tab), a run at
// a time rather than a character at a time.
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
        if (at + 2 < text.size() && text[at + 1] == lf
            && (text[at + 2] == space || text[at + 2] == tab)) {
            result.append(text.sliced(start, at - start));
            start = at + 3;
        }
        from = at + 1;
    }
    result.append(text.sliced(start));
    return result;
}

} // namespace

QString unfold(QStringView text)
{
    return unfoldRuns<QString>(text, QChar(u'\r'), QChar(u'\n'), QChar(u' '), QChar(u'\t'));
}

QByteArray unfoldOctets(QByteArrayView octets)
{
    return unfoldRuns<QByteArray>(octets, '\r', '\n', ' ', '\t');
}

QByteArray normalisedLineEnds(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QByteArray result;
    result.reserve(bytes.size() + 16);
    // The next CR and the next LF are each looked up once, so the whole text is scanned
    // once, whatever the mix of line ends.
    qsizetype from = 0;
    qsizetype cr = bytes.indexOf('\r');
    qsizetype lf = bytes.indexOf('\n');
    while (cr >= 0 || lf >= 0) {
        const bool atCr = cr >= 0 && (lf < 0 || cr < lf);
        const qsizetype at = atCr ? cr : lf;
        result.append(bytes.sliced(from, at - from));
        result.append("\r\n", 2);
        from = at + 1;
        if (atCr && lf == at + 1)
            from = at + 2;
        if (atCr)
            cr = bytes.indexOf('\r', from);
        if (lf >= 0 && lf < from)
            lf = bytes.indexOf('\n', from);
    }
    result.append(bytes.sliced(from));
    return result;
}

QList<ContentLine> contentLines(QStringView text)
{
    QList<ContentLine> lines;
    detail::readContentLines(text, [&](QStringView name, QStringView value) {
        lines.append(ContentLine{name.toString(), value.toString()});
    });
    return lines;
}

std::optional<QList<ContentLine>> decodedContentLines(QByteArrayView utf8)
{
    QList<ContentLine> lines;
    if (!detail::readContentLines(utf8, [&](QStringView name, QStringView value) {
            lines.append(ContentLine{name.toString(), value.toString()});
        }))
        return std::nullopt;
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
    detail::NestedBlocks nesting;
    for (const ContentLine &line : component.childProperties) {
        if (nesting.isOwnLine(line.name, line.value))
            own.append(line);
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
    QList<Parameter> parameters;
    detail::scanParameters(text, [&](QStringView name, QStringView value, bool quotesHonoured) {
        parameters.append(Parameter{detail::unquoted(name, quotesHonoured),
                                    detail::unquoted(value, quotesHonoured)});
        return false;
    });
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
