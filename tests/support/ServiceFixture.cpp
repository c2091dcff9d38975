#include "ServiceFixture.h"

#include "platform/Clock.h"
#include "platform/Settings.h"

// The cache path relies on dir being declared before cache, so the folder exists first.
ServiceFixture::ServiceFixture()
    : cache(dir.filePath(QStringLiteral("kvstore.json")))
{
    Settings::instance().setFile(dir.filePath(QStringLiteral("settings.ini")));
    SecretStore::setShared(&secrets);
    service.setAccount(user, password);
    // A port of 0 means listening failed, which ok() reports.
    m_port = service.listen();
}

ServiceFixture::~ServiceFixture()
{
    // Written now, while the folder is there: written later, when the next
    // fixture's file replaces it or at exit, it would make the folder again
    // and leave it in the temporary folder.
    Settings::instance().sync();
    SecretStore::setShared(nullptr);
    Clock::setSource({});
}

Config ServiceFixture::config() const
{
    Config c;
    c.serviceUrl = (m_front ? m_front->baseUrl() : m_faults ? m_faults->baseUrl() : service.baseUrl()).toString();
    c.serviceUser = user;
    c.servicePassword = password;
    return c;
}

std::unique_ptr<QuorvelAPI> ServiceFixture::makeApi(bool loggedIn, std::chrono::milliseconds tokenInterval)
{
    QuorvelAPI::Options options;
    options.startUp = false;
    options.tokenTimer = tokenInterval.count() > 0;
    options.tokenInterval = tokenInterval;
    options.cache = &cache;
    auto api = std::make_unique<QuorvelAPI>(config(), options);
    if (loggedIn) {
        // The expiry is one hour after Clock::now(), so a test clock shifts it.
        api->setQuorvelTokenValidUntil(QuorvelAPI::iso8601UTCStyle(Clock::now().addSecs(3600)));
        api->setQuorvelToken(service.issueToken());
    }
    return api;
}

FaultProxy &ServiceFixture::faults()
{
    if (!m_faults) {
        // Both the proxy and the front forward to the service itself, not to each other.
        m_faults = std::make_unique<FaultProxy>(service.baseUrl());
        if (!m_faults->listen())
            qFatal("the fault proxy cannot listen");
    }
    return *m_faults;
}

IdleClosingServer &ServiceFixture::idleClosingFront(IdleClosingServer::Closing closing, int idleMs)
{
    m_front = std::make_unique<IdleClosingServer>(closing, idleMs, service.baseUrl());
    if (!m_front->listening())
        qFatal("the TLS front cannot listen");
    return *m_front;
}

QList<PlanningService::Request> ServiceFixture::requestsTo(const QString &path, const QByteArray &method) const
{
    QList<PlanningService::Request> out;
    for (const auto &r : service.requests()) {
        // An empty method matches requests of every method.
        if (r.path.endsWith(path) && (method.isEmpty() || r.method == method))
            out.append(r);
    }
    return out;
}
