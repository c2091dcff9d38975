#pragma once

#include "service/User.h"

#include <QString>
#include <optional>

// The label of a firm in the pickers that offer the firms: "Tessaro" and
// "Selvane"; the internal entity has none, so it gets no segment.
std::optional<QString> firmLabel(EntityType entity);
