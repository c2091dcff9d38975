#pragma once

#include <QHash>
#include <QString>
#include <QCoroTask>
#include <optional>

// Secrets (the service token, the Google refresh token) live here and nowhere
// else: never in a settings file, never in a console line.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Nothing when the key is unknown or no keyring answers.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // False when the secret could not be stored.
    virtual QCoro::Task<bool> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString key) = 0;

    // The program's store: the keyring unless a test installed another.
    static SecretStore &shared();
    static void setShared(SecretStore *store); // not owned; nullptr restores the keyring
    // Changes at every setShared: a write started for one store and run later
    // can tell that the store it was meant for has gone.
    static quint64 installation();
};

// The desktop keyring (Secret Service) through QtKeychain. Never falls back to
// a plain file: without a keyring, reads find nothing and writes fail.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Quorvel"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

private:
    QString m_service;
};

// Kept in memory only; tests use it, and can make it behave like a machine
// without a keyring.
class MemorySecretStore : public SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<bool> write(QString key, QString value) override;
    QCoro::Task<bool> remove(QString key) override;

    void setAvailable(bool available) { m_available = available; }
    QHash<QString, QString> contents() const { return m_values; }

private:
    QHash<QString, QString> m_values;
    bool m_available = true;
};
