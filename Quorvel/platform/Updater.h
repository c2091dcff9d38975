#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVersionNumber>
#include <QCoroTask>

// Tells the user when a newer version of the program is published. The feed
// named in the configuration is a small JSON document,
//   {"version": "1.2.0", "url": "https://…/download"}
// whose page is opened in the browser when the user asks for it. Nothing is
// ever downloaded or run by the program itself.
class Updater : public QObject
{
    Q_OBJECT

public:
    struct Release {
        QVersionNumber version;
        QUrl page;
    };

    // `feed` as configured (may be empty: no check possible); `current` is the
    // running program's version.
    Updater(const QString &feed, const QVersionNumber &current, QObject *parent = nullptr);

    // Checks become possible once started (the program starts it at launch).
    void start();

    // True when a check may start now: started, a usable feed, none running.
    bool canCheckForUpdates() const;

    // Starts a check and tells the user its outcome; does nothing while a
    // check cannot start.
    void checkForUpdates();

    // One check without any alert: the published release. Throws
    // TransportError, HttpStatusError or DecodingError.
    QCoro::Task<Release> fetchLatest();

    QUrl feed() const { return m_feed; }
    QVersionNumber currentVersion() const { return m_current; }

    // Why a feed address cannot be used, or an empty text. https, or plain
    // http on this computer only (a local test feed).
    static QString feedProblem(const QUrl &feed);
    // The feed's JSON; throws DecodingError.
    static Release parseFeed(const QByteArray &json);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    // After the outcome of checkForUpdates was shown and answered.
    void checkFinished();

private:
    QCoro::Task<> runCheck();
    void setChecking(bool checking);

    QUrl m_feed;
    QVersionNumber m_current;
    bool m_started = false;
    bool m_checking = false;
};
