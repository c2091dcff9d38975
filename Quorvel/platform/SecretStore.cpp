#include "platform/SecretStore.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {
SecretStore *&installed()
{
    static SecretStore *s = nullptr;
    return s;
}

quint64 &installationCount()
{
    static quint64 count = 0;
    return count;
}

// A keyring that never answers must not stall the program.
constexpr auto keyringTimeout = std::chrono::seconds(5);

// Runs a keychain job to its end; false when it failed or did not answer in time.
// The job deletes itself once finished, even after a time-out here.
QCoro::Task<bool> runJob(QKeychain::Job *job)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, keyringTimeout);
    co_return finished.has_value() && *finished && (*finished)->error() == QKeychain::NoError;
}
} // namespace

SecretStore &SecretStore::shared()
{
    static KeychainSecretStore keyring;
    return installed() ? *installed() : keyring;
}

void SecretStore::setShared(SecretStore *store)
{
    installed() = store;
    ++installationCount();
}

quint64 SecretStore::installation()
{
    return installationCount();
}

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    QString value;
    QObject::connect(job, &QKeychain::Job::finished, job, [&value, job] { value = job->textData(); });
    // `value` outlives the connection: the job finishes (and the lambda runs) before
    // runJob returns, or after a time-out, once this frame is gone; guard that case.
    QPointer<QKeychain::ReadPasswordJob> guard(job);
    const bool ok = co_await runJob(job);
    if (!ok) {
        if (guard)
            QObject::disconnect(guard, &QKeychain::Job::finished, nullptr, nullptr);
        co_return std::nullopt;
    }
    co_return value;
}

QCoro::Task<bool> KeychainSecretStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_return co_await runJob(job);
}

QCoro::Task<bool> KeychainSecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_return co_await runJob(job);
}

QCoro::Task<std::optional<QString>> MemorySecretStore::read(QString key)
{
    if (!m_available || !m_values.contains(key))
        co_return std::nullopt;
    co_return m_values.value(key);
}

QCoro::Task<bool> MemorySecretStore::write(QString key, QString value)
{
    if (!m_available)
        co_return false;
    m_values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::remove(QString key)
{
    if (!m_available)
        co_return false;
    m_values.remove(key);
    co_return true;
}
