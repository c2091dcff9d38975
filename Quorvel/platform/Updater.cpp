/*
 * Checks a JSON feed for a newer release and tells the user through alerts. Only start() and
 * setChecking() change the two flags that, together with the feed's validity, make up
 * canCheckForUpdates(); each compares the value before and after, so canCheckForUpdatesChanged
 * fires only on a real change. checkForUpdates() marks a check as running, then startTask runs
 * runCheck() on a later turn of the event loop. runCheck() awaits fetchLatest(), which GETs the
 * feed and parses it with parseFeed(), shows one of three alerts, then clears the running flag and
 * emits checkFinished.
 */
#include "platform/Updater.h"

#include "platform/Alerts.h"
#include "platform/Browser.h"
#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Task.h"

#include <QPointer>

Updater::Updater(const QString &feed, const QVersionNumber &current, QObject *parent)
    : QObject(parent)
    , m_feed(feed.trimmed(), QUrl::StrictMode)
    , m_current(current)
{
}

void Updater::start()
{
    // Compared after the change, so calling start() twice, or while a check runs, or with an
    // unusable feed, emits nothing.
    const bool before = canCheckForUpdates();
    m_started = true;
    if (canCheckForUpdates() != before)
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

bool Updater::canCheckForUpdates() const
{
    // Recomputed on each call rather than stored, so every flag change must go through start() or
    // setChecking() to be announced.
    return m_started && !m_checking && feedProblem(m_feed).isEmpty();
}

void Updater::setChecking(bool checking)
{
    const bool before = canCheckForUpdates();
    m_checking = checking;
    if (canCheckForUpdates() != before)
        Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

QString Updater::feedProblem(const QUrl &feed)
{
    if (feed.isEmpty())
        return QStringLiteral("no update feed is configured");
    // A relative or hostless address such as "updates.json" stops here, before the scheme is
    // looked at.
    if (!feed.isValid() || feed.host().isEmpty())
        return QStringLiteral("the update feed is not a valid address");
    if (HttpClient::isTrustedAddress(feed))
        return {};
    return QStringLiteral("the update feed must use https");
}

Updater::Release Updater::parseFeed(const QByteArray &json)
{
    const QJsonObject o = Json::parseObject(json);
    const QString versionText = Json::reqString(o, QStringLiteral("version"));
    qsizetype suffix = 0;
    // suffix is where parsing stopped: for "1.2.0-beta" it is 5, not the length 10, so trailing
    // text is refused; text with no leading number gives a null version.
    const QVersionNumber version = QVersionNumber::fromString(versionText, &suffix);
    if (version.isNull() || suffix != versionText.size())
        throw DecodingError(QStringLiteral("version"),
                            QStringLiteral("the update feed's version is not a version number"),
                            QStringLiteral("La version annoncée n'est pas un numéro de version."));
    const QUrl page(Json::reqString(o, QStringLiteral("url")), QUrl::StrictMode);
    if (!Browser::isWebAddress(page))
        throw DecodingError(QStringLiteral("url"), QStringLiteral("the update feed's page is not a web address"),
                            QStringLiteral("La page de la nouvelle version n'est pas une adresse web."));
    // The page is where the user goes to fetch the new version: a plain http
    // page could be swapped on the way for a look-alike offering another program.
    if (!HttpClient::isTrustedAddress(page))
        throw DecodingError(QStringLiteral("url"), QStringLiteral("the update feed's page must use https"),
                            QStringLiteral("La page de la nouvelle version doit commencer par https://."));
    return Release{version, page};
}

QCoro::Task<Updater::Release> Updater::fetchLatest()
{
    // Checked again because fetchLatest() is public and may be called without
    // canCheckForUpdates(); an unusable feed surfaces as a TransportError.
    if (const QString problem = feedProblem(m_feed); !problem.isEmpty())
        throw TransportError(problem);
    const QUrl feed = m_feed;
    HttpHeaders headers;
    const QPair<QByteArray, QByteArray> accept(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    headers.append(accept);
    const QByteArray body = co_await HttpClient::shared().send(QByteArrayLiteral("GET"), feed, headers);
    co_return parseFeed(body);
}

void Updater::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    // Set before the task starts, so a second call in the same turn finds canCheckForUpdates()
    // false and returns.
    setChecking(true);
    // The task runs after this call returns, when the Updater may already be destroyed; the
    // guarded pointer then lets the lambda skip runCheck.
    QPointer<Updater> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (self)
            co_await self->runCheck();
    });
}

QCoro::Task<> Updater::runCheck()
{
    // runCheck suspends at each await; self tells whether the Updater outlived the fetch and the
    // alerts, and members are read only before the first await or through a non-null self.
    QPointer<Updater> self(this);
    const QVersionNumber current = m_current;
    std::optional<Release> release;
    std::exception_ptr failure;
    // Any exception from the fetch is kept in failure and leaves release empty, which selects the
    // failure alert below.
    try {
        release = co_await fetchLatest();
    } catch (...) {
        failure = std::current_exception();
    }
    // If the Updater was destroyed during the fetch, no alert is shown and nothing is reset.
    if (!self)
        co_return;

    // Named lists: a braced temporary must not live across a co_await.
    const QStringList ok{QStringLiteral("OK")};
    // Three outcomes: the fetch failed, the feed's version is greater than the current one, or it
    // is equal or lower (feed 1.2.0 against installed 1.3.0 still reports up to date).
    if (!release) {
        console(QStringLiteral("❌ update check: %1").arg(exceptionDetail(failure)));
        const QString message =
            QStringLiteral("La recherche de mises à jour a échoué : %1").arg(describeException(failure));
        co_await Alerts::ask(QStringLiteral("Vérification impossible"), message, ok);
    } else if (release->version > current) {
        console(QStringLiteral("🔹 update available: %1").arg(release->version.toString()));
        const QList<AlertButton> choices{
            AlertButton{.text = QStringLiteral("Ouvrir la page"), .role = AlertRole::plain, .isDefault = true},
            AlertButton{.text = QStringLiteral("Plus tard"), .role = AlertRole::cancel}};
        // A version of the feed's may run to millions of parts.
        const int answer = co_await Alerts::ask(
            QStringLiteral("Une nouvelle version est disponible"),
            QStringLiteral("La version %1 de Quorvel est disponible (version installée : %2).")
                .arg(boundedText(release->version.toString()), current.toString()),
            choices);
        // 0 is the index of the first button in choices, the default one that opens the page.
        if (answer == 0)
            Browser::open(release->page);
    } else {
        co_await Alerts::ask(QStringLiteral("Quorvel est à jour"),
                             QStringLiteral("La version %1 est la plus récente.").arg(current.toString()), ok);
    }
    // Checked again since the Updater may have gone while an alert waited; clearing the flag emits
    // canCheckForUpdatesChanged(true), as started and a usable feed held to get here.
    if (self) {
        self->setChecking(false);
        Q_EMIT self->checkFinished();
    }
}
