#pragma once

#include <QStringList>

#include <functional>

class KeyValueStore;

// The preferences' data reset and the relaunch that follows it.
namespace DataReset {

// The cached service lists a reset removes, in removal order. The people's
// colours ("usersColorData") are not among them.
QStringList cachedKeys();

// Removes the cached lists and writes the store, waiting until the file holds
// the removal. False when the store could not be written: the lists would
// come back at the next start.
bool resetCloudCaches(KeyValueStore &store);

// Starts a new copy of the program (an argument list, no shell) and ends this
// one half a second later through `terminate` (the application's quit when
// empty). False, and nothing ends, when the new copy could not be started.
bool relaunchApplication(std::function<void()> terminate = {});
// The same, once the store's file holds every change made so far: the new
// copy reads it as it starts.
bool relaunchApplication(KeyValueStore &store, std::function<void()> terminate = {});

inline constexpr int terminateDelayMs = 500;

} // namespace DataReset
