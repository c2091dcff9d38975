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

// The three bracket pairs an address may hold; -1 for any other character.
int closingKind(QChar c)
{
    switch (c.unicode()) {
    case u')': return 0;
    case u']': return 1;
    case u'}': return 2;
    default: return -1;
    }
}

int openingKind(QChar c)
{
    switch (c.unicode()) {
    case u'(': return 0;
    case u'[': return 1;
    case u'{': return 2;
    default: return -1;
    }
}

// Cuts what closes the sentence rather than the address from its end. A closing
// bracket at the end stays only when the address itself opened it, as in
// https://fr.wikipedia.org/wiki/Paris_(France); the one of
// "(voir https://example.org)" goes. The brackets are counted once and the
// counts follow the cuts, so that a run of closing brackets costs its length,
// not its length squared.
QStringView trimmedEnd(QStringView candidate)
{
    qsizetype opened[3] = {0, 0, 0};
    qsizetype closed[3] = {0, 0, 0};
    for (const QChar c : candidate) {
        if (const int open = openingKind(c); open >= 0)
            ++opened[open];
        else if (const int close = closingKind(c); close >= 0)
            ++closed[close];
    }
    while (!candidate.isEmpty()) {
        const QChar last = candidate.back();
        if (isTrailingPunctuation(last)) {
            candidate.chop(1);
            continue;
        }
        const int k = closingKind(last);
        if (k < 0 || closed[k] <= opened[k])
            break;
        --closed[k];
        candidate.chop(1);
    }
    return candidate;
}

} // namespace

QList<LinkDetector::Link> LinkDetector::links(QStringView text)
{
    // The scheme must not be glued to a preceding word ("xhttps://" is not a link).
    static const QRegularExpression schemeStart(
        QStringLiteral("(?<![\\p{L}\\p{N}_])https?://"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);

    QList<Link> found;
    // One global walk: each fresh match() would check the whole text anew,
    // which made a text of many addresses quadratic.
    QRegularExpressionMatchIterator matches = schemeStart.globalMatch(text);
    qsizetype from = 0; // end of the address taken last
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        if (start < from)
            continue; // a scheme inside the address already taken
        qsizetype end = match.capturedEnd();
        while (end < text.size() && !endsAddress(text.at(end)))
            ++end;
        from = end;

        const QStringView candidate = trimmedEnd(text.sliced(start, end - start));
        const QUrl url(candidate.toString(), QUrl::TolerantMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        found.append(Link{url, candidate.toString(), start});
    }
    return found;
}
