#include "kit/DataReset.h"

#include "platform/KeyValueStore.h"
#include "platform/Relaunch.h"
#include "service/Caches.h"

#include <QCoreApplication>
#include <QTimer>

namespace DataReset {

QStringList cachedKeys()
{
    return {CacheKeys::proposalsData, CacheKeys::clientsData, CacheKeys::usersData, CacheKeys::projectsData,
            CacheKeys::ratecardsData};
}

bool resetCloudCaches(KeyValueStore &store)
{
    for (const QString &key : cachedKeys())
        store.remove(key);
    // The store writes after the turn, on a worker; the relaunch may follow
    // before that turn, and the outcome is told now. synchronize() writes the
    // removals at once, blocking until the file is in place.
    return store.synchronize();
}

bool relaunchApplication(std::function<void()> terminate)
{
    if (!Relaunch::relaunchSelf({}))
        return false;
    if (!terminate)
        terminate = [] { QCoreApplication::quit(); };
    QTimer::singleShot(terminateDelayMs, QCoreApplication::instance(), std::move(terminate));
    return true;
}

bool relaunchApplication(KeyValueStore &store, std::function<void()> terminate)
{
    // A change may still wait for its turn, or be written on the worker: the
    // new copy would read the file before it lands. synchronize() waits for
    // the write under way, then writes what is left and waits for that too.
    store.synchronize();
    return relaunchApplication(std::move(terminate));
}

} // namespace DataReset
