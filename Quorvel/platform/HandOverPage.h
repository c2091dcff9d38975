#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

// A page that sends the browser on to an address, for an address that must
// not be seen by other users of the machine. Handed to xdg-open, the address
// itself would sit on its command line and on the browser's, which every
// local user can read in /proc; the page's path may be seen there, but the
// page lives in a folder of its own that only this user can open (0700), and
// is readable by this user alone (0600).
//
// The page is removed by remove(), when this object goes, or when the
// application quits, whichever comes first.
class HandOverPage : public QObject
{
    Q_OBJECT

public:
    explicit HandOverPage(QObject *parent = nullptr);
    ~HandOverPage() override;

    // Writes the page that leads to `target` (a web address), in a new
    // private folder under the session's runtime folder (else the temporary
    // folder). Any page written before is removed first. False, with
    // problem() saying why, when it could not be written.
    bool write(const QUrl &target);
    // The page's full path; empty when there is none.
    QString path() const { return m_path; }
    QString problem() const { return m_problem; }
    // Removes the page and its folder; nothing happens when there is none.
    void remove();

    // The page's HTML: a refresh, a script and a link, each leading to
    // `target` exactly, escaped for where it stands.
    static QByteArray html(const QUrl &target);

private:
    QString m_folder;
    QString m_path;
    QString m_problem;
};
