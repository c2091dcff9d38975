// Texts of megabytes from the service, and what the tests take for showing
// them bounded: the shown text is the start of the whole, marked "…".
#pragma once

#include <QString>

#include <algorithm>

namespace hugetext {

using namespace Qt::StringLiterals;

// What the tests take for bounded; the program keeps far less.
inline constexpr qsizetype bound = 10000;

// A text of many words (the hardest to lay out) of about `size` characters.
// Written once, in place: the start joined to the words made apart copied the
// megabytes a second time, which was most of what a row of tens of megabytes
// cost.
inline QString wordsOf(qsizetype size, const QString &start = u"Réunion"_s)
{
    const QString word = u" équipe"_s;
    const qsizetype words = std::max<qsizetype>(0, (size - start.size()) / word.size());
    QString out;
    out.reserve(start.size() + words * word.size());
    out.append(start);
    if (words == 0)
        return out;
    out.append(word);
    // Doubled from what is written: a few large copies rather than one per word.
    for (qsizetype written = 1; written < words;) {
        const qsizetype more = std::min(written, words - written);
        out.append(QStringView(out).sliced(start.size(), more * word.size()));
        written += more;
    }
    return out;
}

// The start of `whole`, cut and marked "…", within the bound.
inline bool showsStartOf(const QString &shown, const QString &whole)
{
    return shown.size() <= bound && shown.contains(whole.left(100)) && shown.contains(u'…');
}

// For a failure message: how long the text shown is, and its start.
inline QString sizeAndStart(const QString &shown)
{
    return u"%1 characters: "_s.arg(shown.size()) + shown.left(300);
}

} // namespace hugetext
