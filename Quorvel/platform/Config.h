#pragma once

#include <QMap>
#include <QString>

// Where the program finds the planning service and the other outside services.
// Read from quorvel.conf in the XDG config folder, each value overridden by its
// environment variable. Nothing here has a built-in value.
struct Config {
    QString serviceUrl;      // QUORVEL_SERVICE_URL, [service] url
    QString serviceUser;     // QUORVEL_SERVICE_USER, [service] user
    QString servicePassword; // QUORVEL_SERVICE_PASSWORD, [service] password
    QString googleClientId;  // QUORVEL_GOOGLE_CLIENT_ID, [google] client_id
    QString googleClientSecret; // QUORVEL_GOOGLE_CLIENT_SECRET, [google] client_secret (optional)
    QString updateFeed;      // QUORVEL_UPDATE_FEED, [update] feed

    // The configuration file, then the environment. The first file read that holds
    // the service password while other users may read or change it earns one
    // console warning per process.
    static Config load();
    static Config loadFrom(const QString &path);
    static QString defaultPath();

    // A configuration file larger than this is not read: it holds a few lines.
    static constexpr qint64 maxFileBytes = 1024 * 1024;
    static constexpr char passwordVariable[] = "QUORVEL_SERVICE_PASSWORD";
    static constexpr char clientSecretVariable[] = "QUORVEL_GOOGLE_CLIENT_SECRET";

    // The secrets this process was given in its environment, by variable
    // name, with those a copy that relaunched it handed over. Each call (every
    // load makes one) takes them out of the environment, so that no program
    // started afterwards (xdg-open, the browser it starts, a relaunched copy)
    // inherits them; the values stay here for the later loads.
    static QMap<QString, QString> takeEnvironmentSecrets();

    // The console warning for a configuration file that holds the service password
    // and is not private to its owner (group or others may read or write it), or an
    // empty text when there is nothing to say.
    static QString exposedPasswordWarning(const QString &path, bool holdsPassword);

    // The API base: the service address followed by "/api/v2", or an empty text
    // when the address is missing or not allowed (plain http off loopback).
    QString apiBase() const;
    // Whether serviceUrl can be used: set, a web address, and https unless
    // it points at this machine.
    enum class ServiceAddress { usable, missing, invalid, notHttps };
    ServiceAddress serviceAddress() const;
    // Empty when serviceUrl is usable, else why not.
    QString serviceUrlProblem() const;
};
