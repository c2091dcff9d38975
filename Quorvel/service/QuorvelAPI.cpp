#include "service/QuorvelAPI.h"

#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Errors.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "platform/SecretStore.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "service/LabelCache.h"

#include <QPointer>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTimeZone>

#include <utility>

namespace {
const QString tokenSecretKey = QStringLiteral("quorvelToken");
}

AuthResponse AuthResponse::fromJson(const QJsonObject &o)
{
    AuthResponse r;
    r.success = Json::reqBool(o, QStringLiteral("success"));
    r.token = Json::optString(o, QStringLiteral("token"));
    r.expires_in = Json::optInt(o, QStringLiteral("expires_in"));
    r.message = Json::optString(o, QStringLiteral("message"));
    return r;
}

QuorvelAPI &QuorvelAPI::shared()
{
    // Function-local static: created once, on first use, on the main thread.
    static QuorvelAPI *instance = new QuorvelAPI(Config::load(), Options{});
    return *instance;
}

QuorvelAPI::QuorvelAPI(const Config &config, Options options, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_baseURL(config.apiBase())
    , m_cache(options.cache ? options.cache : &KeyValueStore::shared())
    , m_labels(std::make_unique<LabelCache>(*m_cache))
{
    console(QStringLiteral(">>>>>> INIT quorvel API"));
    if (const QString problem = config.serviceUrlProblem(); !problem.isEmpty())
        console(QStringLiteral("❌ configuration: %1").arg(problem));

    if (options.startUp) {
        QPointer<QuorvelAPI> self(this);
        startTask([self]() -> QCoro::Task<> {
            if (self)
                co_await self->startUpSequence();
        });
    }
    if (options.tokenTimer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(options.tokenInterval);
        connect(m_timer, &QTimer::timeout, this, &QuorvelAPI::onTokenTimer);
        m_timer->start();
    }
}

QuorvelAPI::~QuorvelAPI() = default;

void QuorvelAPI::onTokenTimer()
{
    // A check still waiting for the service (a log-in it is slow to answer)
    // is not doubled: each tick would add one more log-in to those waiting.
    if (m_tokenChecks > 0)
        return;
    QPointer<QuorvelAPI> self(this);
    startTask([self]() -> QCoro::Task<> {
        if (self)
            co_await self->checkToken();
    });
}

// ---- published state ----

void QuorvelAPI::setIsAuthenticated(bool v)
{
    m_isAuthenticated = v;
    Q_EMIT isAuthenticatedChanged();
}

void QuorvelAPI::setUsers(const QList<User> &v)
{
    m_users = v;
    Q_EMIT usersChanged();
}

void QuorvelAPI::setSprints(const QList<Sprint> &v)
{
    m_sprints = v;
    Q_EMIT sprintsChanged();
}

void QuorvelAPI::setOrigSprints(const QList<Sprint> &v)
{
    m_origSprints = v;
    Q_EMIT origSprintsChanged();
}

void QuorvelAPI::setReservations(const QList<Reservation> &v)
{
    m_reservations = v;
    Q_EMIT reservationsChanged();
}

void QuorvelAPI::setProjects(const QList<Project> &v)
{
    m_projects = v;
    m_publishedTitles.clear();
    m_publishedTitles.reserve(v.size());
    for (const Project &p : v) {
        if (!m_publishedTitles.contains(p.id))
            m_publishedTitles.insert(p.id, p.title);
    }
    Q_EMIT projectsChanged();
    Q_EMIT labelsChanged();
}

void QuorvelAPI::setUsersColors(const QHash<QString, QColor> &v)
{
    m_usersColors = v;
    Q_EMIT usersColorsChanged();
}

void QuorvelAPI::setPostits(const QList<PostIt> &v)
{
    m_postits = v;
    Q_EMIT postitsChanged();
}

void QuorvelAPI::setSelectPeople(const UserSet &v)
{
    m_selectPeople = v;
    Q_EMIT selectPeopleChanged();
}

// ---- settings-backed ----

QString QuorvelAPI::userName() const
{
    return Settings::instance().string(Keys::userName);
}

bool QuorvelAPI::isMultiUser() const
{
    return Settings::instance().flag(Keys::isMultiUser);
}

QByteArray QuorvelAPI::selectPeopleData() const
{
    return Settings::instance().bytes(Keys::selectPeople);
}

void QuorvelAPI::setSelectPeopleData(const QByteArray &v)
{
    Settings::instance().setValue(Keys::selectPeople, v);
}

QString QuorvelAPI::quorvelTokenValidUntil() const
{
    return Settings::instance().string(Keys::quorvelTokenValidUntil);
}

void QuorvelAPI::setQuorvelTokenValidUntil(const QString &v)
{
    Settings::instance().setValue(Keys::quorvelTokenValidUntil, v);
}

void QuorvelAPI::setQuorvelToken(const QString &token)
{
    m_token = token;
    m_tokenKnown = true;
    // Kept in the keyring for the next launch; without one it lives in memory
    // only, and the next launch logs in again. The write runs on its own, on
    // the next turn, into the store installed now; a store replaced meanwhile
    // (a test ending) is left alone.
    SecretStore *store = &SecretStore::shared();
    const quint64 installed = SecretStore::installation();
    startTask([store, installed, token]() -> QCoro::Task<> {
        if (SecretStore::installation() != installed)
            co_return;
        const bool stored = co_await store->write(tokenSecretKey, token);
        if (!stored)
            console(QStringLiteral("🔹 token kept in memory only (no keyring)"));
    });
}

QCoro::Task<> QuorvelAPI::loadStoredToken()
{
    QPointer<QuorvelAPI> self(this);
    const std::optional<QString> token = co_await SecretStore::shared().read(tokenSecretKey);
    if (!self || self->m_tokenKnown) // a log-in meanwhile has the newer token
        co_return;
    if (token && !token->isEmpty()) {
        self->m_token = *token;
        self->m_tokenKnown = true;
    }
}

// ---- start-up and token ----

QCoro::Task<> QuorvelAPI::retryStartUp()
{
    if (!m_peopleFailure || m_startingUp)
        co_return;
    // Cleared while the loads run, so the window shows them under way; a
    // second failure stands again.
    setPeopleFailure(std::nullopt);
    co_await startUpSequence();
}

QCoro::Task<> QuorvelAPI::startUpSequence()
{
    QPointer<QuorvelAPI> self(this);
    m_startingUp = true;
    const auto ended = qScopeGuard([self] {
        if (self)
            self->m_startingUp = false;
    });
    co_await loadStoredToken();
    if (!self)
        co_return;
    // Without the service the people and projects still come from the caches,
    // so the window is not empty for the whole run; a missing cache then costs
    // one fetch that fails and prints its error.
    try {
        co_await checkToken();
    } catch (...) {
    }
    if (!self)
        co_return;
    co_await loadUsers();
    if (!self)
        co_return;
    co_await loadUsersColors();
    if (!self)
        co_return;
    co_await loadSelectedPeople();
    if (!self)
        co_return;
    co_await loadProjects();
}

QString QuorvelAPI::iso8601UTCStyle(const QDateTime &instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

std::optional<QDateTime> QuorvelAPI::parseIso8601(const QString &text)
{
    // Internet date-time: date, "T", time to the second, then "Z" or ±hh:mm.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = m.captured(7);
    if (zone != QLatin1String("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).toUTC();
}

std::optional<QDateTime> QuorvelAPI::storedExpiry() const
{
    // An expiry is worth nothing without the token it belongs to.
    if (!m_tokenKnown)
        return std::nullopt;
    return parseIso8601(quorvelTokenValidUntil());
}

QCoro::Task<> QuorvelAPI::checkToken()
{
    QPointer<QuorvelAPI> self(this);
    ++m_tokenChecks;
    const auto ended = qScopeGuard([self] {
        if (self)
            --self->m_tokenChecks;
    });
    const std::optional<QDateTime> expiry = storedExpiry();
    if (!expiry) {
        co_await authenticate();
        co_return;
    }
    if (*expiry < Clock::now()) {
        console(QStringLiteral("🔄 Token expiré, tentative de reconnexion..."));
        co_await authenticate();
    }
}

QCoro::Task<> QuorvelAPI::authenticate()
{
    const std::optional<QDateTime> expiry = storedExpiry();
    if (expiry && *expiry > Clock::now()) {
        setIsAuthenticated(true);
        co_return;
    }
    QPointer<QuorvelAPI> self(this);
    const AuthResponse answer = co_await login(m_config.serviceUser, m_config.servicePassword);
    if (self)
        self->applyAuthResponse(answer);
}

void QuorvelAPI::applyAuthResponse(const AuthResponse &answer)
{
    // A log-in that yields no token is as good as a refusal: storing an empty
    // token with a fresh expiry would silence every later check.
    if (!answer.success || !answer.token || answer.token->isEmpty())
        return;
    setIsAuthenticated(true);
    const QDateTime expiry = Clock::now().addSecs(answer.expires_in.value_or(0));
    setQuorvelTokenValidUntil(iso8601UTCStyle(expiry));
    setQuorvelToken(*answer.token);
    if (std::exchange(m_readRefused, false))
        connectionWasRenewed();
}

void QuorvelAPI::connectionWasRenewed()
{
    ++m_renewals;
    for (const RefusedRead read : std::exchange(m_refusedReads, {}))
        readAgain(read);
    Q_EMIT connectionRenewed();
}

bool QuorvelAPI::refusedForToken(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpStatusError &refusal) {
        return refusal.status() == 401;
    } catch (...) {
        return false;
    }
}

void QuorvelAPI::readAgainWhenRenewed(RefusedRead read, quint64 renewals)
{
    if (renewals != m_renewals)
        readAgain(read);
    else if (!m_refusedReads.contains(read))
        m_refusedReads.append(read);
}

void QuorvelAPI::readAgain(RefusedRead read)
{
    QPointer<QuorvelAPI> self(this);
    startTask(
        [self, read]() -> QCoro::Task<> {
            if (!self)
                co_return;
            if (read == RefusedRead::projects) {
                co_await self->fetchAllProjects();
                co_return;
            }
            co_await self->fetchUsers();
            // The colours given to people new to the list, as the start-up
            // publishes them after the people.
            if (self)
                co_await self->loadUsersColors();
        },
        [](std::exception_ptr error) { console(QStringLiteral("❌ ERROR ") + exceptionDetail(error)); });
}
