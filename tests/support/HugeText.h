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
inline QString wordsOf(qsizetype size, const QString &start = u"Réunion"_s)
{
    const QString word = u" équipe"_s;
    return start + word.repeated(std::max<qsizetype>(0, (size - start.size()) / word.size()));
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
