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

} // namespace DataReset
