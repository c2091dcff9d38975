/*
 * Maps an entity to its firm's label. EntityType::interne, and any value not listed, leave the
 * switch and give nullopt.
 */
#include "kit/FirmLabel.h"

std::optional<QString> firmLabel(EntityType entity)
{
    switch (entity) {
    case EntityType::tessaro:
        return QStringLiteral("Tessaro");
    case EntityType::selvane:
        return QStringLiteral("Selvane");
    case EntityType::interne:
        break;
    }
    return std::nullopt;
}
