#pragma once

#include "FaultProxy.h"
#include "IdleClosingServer.h"
#include "PlanningService.h"
#include "platform/Config.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "service/QuorvelAPI.h"

#include <QTemporaryDir>
#include <memory>

// A stand-in planning service on 127.0.0.1 (port 0) and everything a client
// needs around it, in a temporary folder: settings file, cache file and an
// in-memory secret store. One per test function keeps tests independent.
class ServiceFixture
{
public:
    static inline const QString user = QStringLiteral("svc-account");
    static inline const QString password = QStringLiteral("s3cret-pw");

    ServiceFixture();
    ~ServiceFixture();
    ServiceFixture(const ServiceFixture &) = delete;
    ServiceFixture &operator=(const ServiceFixture &) = delete;

    bool ok() const { return m_port != 0; }
    Config config() const;

    // A client without start-up task or timer. With `loggedIn`, it already holds a
    // valid token of the stand-in service and an expiry one hour ahead. With a
    // `tokenInterval`, its token check runs that often, as the program's does.
    std::unique_ptr<QuorvelAPI> makeApi(bool loggedIn = true, std::chrono::milliseconds tokenInterval = {});

    // A fault proxy in front of the service: clients made from then on talk
    // to the service through it.
    FaultProxy &faults();

    // A TLS front that closes connections left idle `idleMs`, in front of
    // the service: clients made from then on talk to the service through it.
    IdleClosingServer &idleClosingFront(IdleClosingServer::Closing closing, int idleMs);

    // Service requests whose path ends with `path` ("/sprint/"), in order.
    QList<PlanningService::Request> requestsTo(const QString &path, const QByteArray &method = {}) const;

    PlanningService service;
    QTemporaryDir dir;
    KeyValueStore cache;
    MemorySecretStore secrets;

private:
    quint16 m_port = 0;
    std::unique_ptr<FaultProxy> m_faults;
    std::unique_ptr<IdleClosingServer> m_front;
};
