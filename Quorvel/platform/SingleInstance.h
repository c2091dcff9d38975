#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

// Keeps one running program per user and settings folder. The first launch listens on a local
// socket in the user's runtime folder; a later launch hands the files and
// addresses it was given to the running one and ends. A socket left behind by
// a crashed instance is recognised (nobody answers) and replaced.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        primary,   // this process is the running instance and listens
        forwarded, // the running instance took the URLs; this process should end
        failed     // neither: no socket could be made and nobody answered
    };

    // `socketPath`: the local socket's full path; the default is per user and
    // settings folder.
    explicit SingleInstance(const QString &socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // Becomes the running instance, or hands `urls` over to the one already
    // running (waiting at most `timeoutMs` for its acknowledgement).
    Role start(const QList<QUrl> &urls, int timeoutMs = 5000);

    // Stops listening, so that a new copy of the program started now becomes
    // the running instance instead of handing its arguments back to this one.
    void release();
    bool isListening() const;
    QString socketPath() const { return m_path; }

    // The instance that listens in this process, if any.
    static SingleInstance *current();

    // Command-line arguments as URLs: a web or other address with a scheme
    // stays as it is; anything else is a file name, made absolute against
    // `workingDir`.
    static QList<QUrl> urlsFromArguments(const QStringList &arguments, const QString &workingDir);

Q_SIGNALS:
    // URLs handed over by a later launch, in the order it was given them.
    void urlsReceived(const QList<QUrl> &urls);

private:
    bool forward(const QList<QUrl> &urls, int timeoutMs);
    bool listen();
    void onNewConnection();
    void readFrom(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
};
