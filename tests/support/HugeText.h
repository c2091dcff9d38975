// Texts of megabytes from the service, and what the tests take for showing
// them bounded: the shown text is the start of the whole, marked "…", and the
// work of showing a large text is about that of a small one.
#pragma once

#include <QString>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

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

// The least processor time of a few runs of `run` on a small and a large
// input, taken in turn: the machine is shared. The runs go on while the large
// one is over `bound` (given the small one's time), up to five times: a busy
// moment stretches a run or two, not five. A large run over four times the
// bound is no noise, and is not run again.
inline std::pair<qint64, qint64> leastTimes(const std::function<qint64(bool large)> &run,
                                            const std::function<qint64(qint64 small)> &bound)
{
    run(false); // fonts and caches warmed up
    qint64 small = std::numeric_limits<qint64>::max();
    qint64 large = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        small = std::min(small, run(false));
        large = std::min(large, run(true));
        if (small <= 0 || large <= 0 || large <= bound(small) || large > 4 * bound(small))
            break;
    }
    return {small, large};
}

// A bound of `factor` times the small run, for leastTimes() and the check
// that follows it alike.
inline std::function<qint64(qint64 small)> timesTheSmall(qint64 factor)
{
    return [factor](qint64 small) { return factor * small; };
}

inline QString timesText(qint64 small, qint64 large)
{
    return u"%1 ms for the large text, %2 ms for the small one"_s.arg(large / 1e6).arg(small / 1e6);
}

} // namespace hugetext
