// The people the preference tests choose among: two of Tessaro, one of
// Selvane and one of the internal entity.
#pragma once

#include "service/User.h"

inline const User tom{QStringLiteral("1"), QStringLiteral("tom"), QStringLiteral("tessaro")};
inline const User tia{QStringLiteral("2"), QStringLiteral("tia"), QStringLiteral("tessaro")};
inline const User sam{QStringLiteral("3"), QStringLiteral("sam"), QStringLiteral("selvane")};
inline const User ivo{QStringLiteral("4"), QStringLiteral("ivo"), QStringLiteral("interne")};
