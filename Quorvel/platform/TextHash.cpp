/*
 * Draws the process's hash key once, on first call, from the system's random source.
 */
#include "platform/TextHash.h"

#include <QRandomGenerator>

namespace TextHash {

Key processKey() noexcept
{
    static const Key key{QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    return key;
}

} // namespace TextHash
