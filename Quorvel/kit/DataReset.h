#pragma once

#include <QStringList>

#include <functional>

class KeyValueStore;

// The preferences' data reset and the relaunch that follows it.
namespace DataReset {

// The cached service lists a reset removes, in removal order. The people's
// colours ("usersColorData") are not among them.
QStringList cachedKeys();

// Removes the cached lists and writes the store. False when the store could
// not be written: the lists would come back at the next start.
bool resetCloudCaches(KeyValueStore &store);

// Starts a new copy of the program (an argument list, no shell) and ends this
// one half a second later through `terminate` (the application's quit when
// empty). False, and nothing ends, when the new copy could not be started.
bool relaunchApplication(std::function<void()> terminate = {});

inline constexpr int terminateDelayMs = 500;

} // namespace DataReset
