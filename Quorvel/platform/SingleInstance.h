#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

// Keeps one running program per user and settings folder. The first launch
// listens on a local socket in a folder of the user's that nobody else may
// write into; a later launch hands the files and addresses it was given to the
// running one and ends. A socket left behind by a crashed instance is
// recognised (nobody answers) and replaced.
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
    // settings folder. An empty path: no hand-over (start() fails).
    explicit SingleInstance(const QString &socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // In privateFolder(); empty when there is none.
    static QString defaultSocketPath();

    // Where the socket may go: $XDG_RUNTIME_DIR when it is a folder of ours
    // that nobody else may write into, else <temporary folder>/quorvel-<uid>
    // made with mode 0700 (and, when found, ours and open to nobody else),
    // else none: an empty text, with the reasons in `problem`.
    static QString privateFolder(QString *problem = nullptr);

    // Empty when `folder` is a real folder (not a link) of the effective
    // user that neither the group nor others may write into; else why not.
    static QString folderProblem(const QString &folder);

    // Becomes the running instance, or hands `urls` over to the one already
    // running (waiting at most `timeoutMs` for its acknowledgement). Fails
    // without trying when the socket's folder is not private.
    Role start(const QList<QUrl> &urls, int timeoutMs = 5000);
    // Why start() failed.
    QString problem() const { return m_problem; }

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
    QString m_problem;
    QLocalServer *m_server = nullptr;
};
