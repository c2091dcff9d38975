#pragma once

#include <QHashFunctions>
#include <optional>

// An optional member of a record feeds first whether it is present, then its
// value: an absent and a present value hash apart, even when the present one
// is empty.
template<typename T>
size_t hashOptional(size_t seed, const std::optional<T> &value)
{
    seed = qHashMulti(seed, value.has_value());
    return value ? qHashMulti(seed, *value) : seed;
}
