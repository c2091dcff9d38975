#include "LinkDetector.h"

#include <QRegularExpression>

namespace {

// Characters that never belong to an address written in prose or in markup:
// they end the address where they appear.
bool endsAddress(QChar c)
{
    if (c.isSpace() || c.category() == QChar::Other_Control)
        return true;
    switch (c.unicode()) {
    case u'<':
    case u'>':
    case u'"':
    case u'\\':
    case u'`':
    case u'^':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Punctuation that closes the sentence around an address rather than the
// address itself: "voir https://example.org/page." keeps no final full stop.
bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'\'':
    case u'*':
    case u'\u00BB': // »
    case u'\u203A': // ›
    case u'\u2019': // ’
    case u'\u201D': // ”
    case u'\u2026': // …
        return true;
    default:
        return false;
    }
}

QChar openingOf(QChar closing)
{
    switch (closing.unicode()) {
    case u')': return u'(';
    case u']': return u'[';
    case u'}': return u'{';
    default: return QChar();
    }
}

// A closing bracket at the end stays only when the address itself opened it,
// as in https://fr.wikipedia.org/wiki/Paris_(France); the one of
// "(voir https://example.org)" goes.
bool isUnbalancedClosing(QStringView candidate)
{
    const QChar last = candidate.back();
    const QChar opening = openingOf(last);
    if (opening.isNull())
        return false;
    return candidate.count(last) > candidate.count(opening);
}

} // namespace

QList<LinkDetector::Link> LinkDetector::links(QStringView text)
{
    // The scheme must not be glued to a preceding word ("xhttps://" is not a link).
    static const QRegularExpression schemeStart(
        QStringLiteral("(?<![\\p{L}\\p{N}_])https?://"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);

    QList<Link> found;
    qsizetype from = 0;
    while (from < text.size()) {
        const QRegularExpressionMatch match = schemeStart.match(text, from);
        if (!match.hasMatch())
            break;
        const qsizetype start = match.capturedStart();
        qsizetype end = match.capturedEnd();
        while (end < text.size() && !endsAddress(text.at(end)))
            ++end;

        QStringView candidate = text.sliced(start, end - start);
        while (!candidate.isEmpty()
               && (isTrailingPunctuation(candidate.back()) || isUnbalancedClosing(candidate))) {
            candidate.chop(1);
        }

        from = end;

        const QUrl url(candidate.toString(), QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        found.append(Link{url, candidate.toString(), start});
    }
    return found;
}
