// The figures every benchmark prints for a set of timed runs: the median, the
// fastest and the slowest. One definition, so that the benchmarks' medians
// can be set beside each other (an even count takes the mean of the middle two).
#pragma once

#include <QList>

#include <algorithm>

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Spread spreadOf(QList<double> values)
{
    if (values.isEmpty())
        return {};
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.first(), values.last()};
}
