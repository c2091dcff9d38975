#pragma once

#include "platform/Config.h"
#include "platform/HttpClient.h"
#include "service/Absence.h"
#include "service/Clients.h"
#include "service/PostIt.h"
#include "service/Project.h"
#include "service/Reservation.h"
#include "service/Sprint.h"
#include "service/User.h"
#include "service/WriteOutcomes.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QCoroTask>
#include <QPointer>
#include <chrono>
#include <memory>
#include <optional>

class KeyValueStore;
class LabelCache;

// Answer of the log-in.
struct AuthResponse {
    bool success = false;
    std::optional<QString> token;
    std::optional<qint64> expires_in;
    std::optional<QString> message;

    static AuthResponse fromJson(const QJsonObject &o); // throws DecodingError
};

// The one client of the planning service, and the model the views draw from.
// Everything here runs on the main thread. Each published property has a getter,
// a setter and a <name>Changed() signal emitted after every assignment.
class QuorvelAPI : public QObject
{
    Q_OBJECT

public:
    using Sprint = ::Sprint;
    using User = ::User;

    struct Options {
        bool startUp = true;    // run the start-up task after construction
        bool tokenTimer = true; // re-check the token every tokenInterval
        KeyValueStore *cache = nullptr; // nullptr: the program's store
        std::chrono::milliseconds tokenInterval = std::chrono::seconds(5);
    };

    // The process-wide instance, created on first use and never released.
    static QuorvelAPI &shared();

    explicit QuorvelAPI(const Config &config, Options options, QObject *parent = nullptr);
    ~QuorvelAPI() override;

    const Config &config() const { return m_config; }
    QString baseURL() const { return m_baseURL; }
    KeyValueStore &defaults() const { return *m_cache; }

    // ---- published state ----
    bool isAuthenticating() const { return m_isAuthenticating; }
    bool isAuthenticated() const { return m_isAuthenticated; }
    void setIsAuthenticated(bool v);
    const QList<User> &users() const { return m_users; }
    // Why the people could not be loaded while none are known (no cached list
    // and the service away or answering nonsense); none once a list arrives.
    // Without people nobody can be picked and no week asked for, so the
    // window must say it failed rather than look empty.
    const std::optional<QString> &peopleFailure() const { return m_peopleFailure; }
    void setUsers(const QList<User> &v);
    const QList<Sprint> &sprints() const { return m_sprints; }
    void setSprints(const QList<Sprint> &v);
    const QList<Sprint> &origSprints() const { return m_origSprints; }
    void setOrigSprints(const QList<Sprint> &v);
    const QList<Reservation> &reservations() const { return m_reservations; }
    void setReservations(const QList<Reservation> &v);
    const QList<Project> &projects() const { return m_projects; }
    void setProjects(const QList<Project> &v);
    const QHash<QString, QColor> &usersColors() const { return m_usersColors; }
    void setUsersColors(const QHash<QString, QColor> &v);
    const QList<PostIt> &postits() const { return m_postits; }
    void setPostits(const QList<PostIt> &v);
    const UserSet &selectPeople() const { return m_selectPeople; }
    void setSelectPeople(const UserSet &v);

    // ---- settings-backed ----
    QString userName() const;
    bool isMultiUser() const;
    QByteArray selectPeopleData() const;
    void setSelectPeopleData(const QByteArray &v);

    // The service token. Held in memory and kept in the secret store, never in
    // the settings file.
    QString quorvelToken() const { return m_token; }
    void setQuorvelToken(const QString &token);
    QString quorvelTokenValidUntil() const;
    void setQuorvelTokenValidUntil(const QString &v);
    // Reads the token back from the secret store; the start-up does this first.
    QCoro::Task<> loadStoredToken();

    // ---- start-up and token ----
    QCoro::Task<> startUpSequence();
    // The start-up's loads once more, after the people could not be loaded;
    // does nothing while they stand or while another start-up runs.
    QCoro::Task<> retryStartUp();
    QCoro::Task<> checkToken();
    QCoro::Task<> authenticate();
    QCoro::Task<AuthResponse> login(QString username, QString password);
    void applyAuthResponse(const AuthResponse &answer);
    static QString iso8601UTCStyle(const QDateTime &instant);
    static std::optional<QDateTime> parseIso8601(const QString &text);

    // ---- request forms ----
    // A read: GET path?query=<query text>; status checked; the answer's JSON object.
    QCoro::Task<QJsonObject> read(QString path, QString query);
    // The same read, its answer's bytes left undecoded.
    QCoro::Task<QByteArray> readBytes(QString path, QString query);
    // A read whose answer is judged by the caller (status and transport included).
    QCoro::Task<HttpResponse> readWhole(QString path, QString query);
    // A write: {"action","data"} with the method; status checked; the answer's JSON object.
    QCoro::Task<QJsonObject> write(QByteArray method, QString path, QString action, QJsonObject data);
    // A quoted element as the query language writes it inside an "in" list or an "eq" value.
    static QString queryQuoted(const QString &text);
    // "[\"a\", \"b\"]"; "[]" for an empty list.
    static QString queryList(const QStringList &items);

    // ---- week assembly ----
    QCoro::Task<> updateWeek();
    static QList<Sprint> mergeSprintsForMultiUser(const QList<Sprint> &list);
    // The hash the merge looks copies up by: the title and the four date texts
    // under the process's text hash key, so that copies crafted to share it
    // in one run share it in no other.
    static size_t mergeKeyHash(const Sprint &item);
    static QList<Sprint> filterSprintsBySelectedPeople(const QList<Sprint> &list, const UserSet &selection);
    static QList<Sprint> filterSprintsBySelectedPeople(QList<Sprint> &&list, const UserSet &selection);
    static QList<QList<Sprint>> overlapGroups(const QList<Sprint> &list);
    static QList<Sprint> layoutColumns(const QList<Sprint> &list);
    // The same passes on a list they may change in place.
    static QList<Sprint> layoutColumns(QList<Sprint> &&list);

    // ---- users, colours, selection ----
    QCoro::Task<> loadUsers();
    QCoro::Task<> fetchUsers();
    void storeUsers(const UserResult &answer);
    QCoro::Task<> loadUsersColors();
    QCoro::Task<> loadSelectedPeople();
    QCoro::Task<> loadProjects();
    QHash<QString, QColor> storedUsersColors() const;
    void setStoredUsersColors(const QHash<QString, QColor> &colors);

    // ---- projects and rate cards ----
    QCoro::Task<> fetchAllProjects();
    QCoro::Task<std::optional<Project>> fetchProject(QString id);
    QCoro::Task<QList<ProjectRateCard>> fetchRateCards(QString projectId);

    // ---- clients and proposals ----
    QCoro::Task<std::optional<Client>> fetchClient(QString id);
    QCoro::Task<std::optional<Proposal>> fetchProposal(QString id);

    // ---- labels (answer at once from the caches; a miss starts one fetch) ----
    std::optional<QString> linkLabel(const PostIt &postit);
    std::optional<QString> proposalTitle(const Sprint &item);
    std::optional<QString> projectTitle(const Sprint &item);
    std::optional<QString> rateCardLabel(const Sprint &item);
    // Label fetches started by missed look-ups and not ended yet.
    qsizetype labelFetchesInFlight() const { return m_labelFetches.size(); }

    // ---- absences, bookings, post-its ----
    QCoro::Task<QList<Sprint>> fetchWeekAbsences(QStringList users, QDateTime week);
    QCoro::Task<> fetchWeekReservations(QDateTime week);
    QCoro::Task<ReservationCreation> createReservation(qint64 equipment_room_id, QString title, QString start_date,
                                                       QString end_date, std::optional<QString> start_hour,
                                                       std::optional<QString> end_hour,
                                                       std::optional<qint64> assign_to);
    QCoro::Task<DeleteResponse> deleteReservation(qint64 id);
    QCoro::Task<> fetchWeekPostit(QStringList users, QDateTime week);
    QCoro::Task<PostItCreation> updatePostit(PostIt postit);

    // ---- work items ----
    QCoro::Task<> fetchSprints(QStringList users, QDateTime week, bool withPostits);
    QCoro::Task<SprintCreation> createSprint(Sprint item);
    QCoro::Task<SprintCreation> updateSprint(Sprint item);
    QCoro::Task<DeleteResponse> deleteSprint(qint64 sprintID);
    QCoro::Task<> createSprintForPeople(Sprint shown, Sprint sprint, QList<User> users, QStringList pseudos);
    QCoro::Task<> updateSprintPeople(Sprint old, Sprint updated, QList<User> users, QStringList pseudos,
                                     bool skipDeletion);
    QCoro::Task<DeletionReport> deleteSprintForPeople(QStringList pseudos, Sprint sprint);
    // After a write whose answer was lost: the copies of `item` the service
    // holds now for `people`, read back from the item's week and recognised
    // by person, title and hours (at most one per person), among the items
    // the write may have made or changed: none whose id is in `older` (the
    // ids the week held before the write, less the copies the write changed
    // in place). Nothing is published. Throws what the read throws.
    QCoro::Task<QList<Sprint>> findCopies(Sprint item, QStringList people, QSet<QString> older);
    // The same, told person by person, in the order of `people`: each holds
    // the item as sent or not. People in `holders` are already known to hold
    // their copy: they count as found and are not looked for. Never throws: a
    // failed read is the check's readFailure.
    QCoro::Task<CopyCheck> checkCopies(Sprint item, QStringList people, QStringList holders, QSet<QString> older);

Q_SIGNALS:
    void isAuthenticatingChanged();
    void isAuthenticatedChanged();
    void usersChanged();
    void peopleFailureChanged();
    void sprintsChanged();
    void origSprintsChanged();
    void reservationsChanged();
    void projectsChanged();
    void usersColorsChanged();
    void postitsChanged();
    void selectPeopleChanged();
    // A label the look-ups did not have may now answer: a fetched project,
    // client, proposal or rate card was stored or published. Views repaint.
    void labelsChanged();
    // The service had refused the token of a read, and the connection is new
    // since: a log-in succeeded after the refusal, or had already replaced
    // the token the read carried. Reads that failed for it may go again (the
    // start-up's people and projects go again by themselves); writes never
    // are sent again.
    void connectionRenewed();

private:
    // Held by every write to the week's items, for as long as it runs (a
    // multi-person operation holds one across all its per-person writes).
    class ItemWriteScope
    {
    public:
        explicit ItemWriteScope(QuorvelAPI *api);
        ~ItemWriteScope();
        ItemWriteScope(const ItemWriteScope &) = delete;
        ItemWriteScope &operator=(const ItemWriteScope &) = delete;

    private:
        QPointer<QuorvelAPI> m_api;
    };
    void itemWriteEnded();

    // A week load whose answer was set aside because it overlapped a write.
    struct WeekLoad {
        QStringList users;
        QDateTime week;
        quint64 serial = 0;
    };

    void onTokenTimer();
    void setPeopleFailure(const std::optional<QString> &why);
    std::optional<QString> knownProjectTitle(const QString &id);
    std::optional<QDateTime> storedExpiry() const;
    HttpHeaders commonHeaders() const;
    // Sends a read or a write with the token header and yields whatever came
    // back; a refused token is forgotten on the way (tokenRefused).
    QCoro::Task<HttpResponse> fetchWithToken(QByteArray method, QUrl url, QByteArray body);
    // The same, yielding the body of an accepted answer; throws otherwise.
    QCoro::Task<QByteArray> sendWithToken(QByteArray method, QUrl url, QByteArray body);
    // The service refused `sentToken` on a read or a write: its stored expiry
    // no longer holds.
    void tokenRefused(const QString &sentToken, bool read);

    // Reads of the start-up that go again by themselves once the connection
    // is renewed, when the service refused their token.
    enum class RefusedRead { users, projects };
    static bool refusedForToken(std::exception_ptr error);
    // `read`, sent when `renewals` connections had been renewed, failed on a
    // refused token: it goes again after the next renewal, or at once when
    // one came meanwhile.
    void readAgainWhenRenewed(RefusedRead read, quint64 renewals);
    void readAgain(RefusedRead read);
    void connectionWasRenewed();

    Config m_config;
    QString m_baseURL;
    KeyValueStore *m_cache;
    QTimer *m_timer = nullptr;

    bool m_isAuthenticating = false;
    bool m_isAuthenticated = false;
    QList<User> m_users;
    std::optional<QString> m_peopleFailure;
    bool m_startingUp = false;
    // Token checks under way: the timer starts none while one runs.
    int m_tokenChecks = 0;
    // A read was refused for the current token; the next log-in renews it.
    bool m_readRefused = false;
    // Connections renewed so far, and the reads waiting for the next one.
    quint64 m_renewals = 0;
    QList<RefusedRead> m_refusedReads;
    QList<Sprint> m_sprints;
    QList<Sprint> m_origSprints;
    QList<Reservation> m_reservations;
    QList<Project> m_projects;
    QHash<QString, QColor> m_usersColors;
    // The stored colours as last decoded, and the store's revision of their
    // key then: every chip and row asks for them as it paints, and the key
    // holds the people's pseudos, of any length. Nothing when the key is
    // missing or is no JSON object.
    struct StoredColors {
        quint64 revision = 0;
        std::optional<QHash<QString, QColor>> colors;
    };
    mutable std::optional<StoredColors> m_storedColors;
    const std::optional<QHash<QString, QColor>> &decodedStoredColors() const;
    QList<PostIt> m_postits;
    UserSet m_selectPeople;

    QString m_token;
    // False until the token has been read back from the secret store (or set by
    // a log-in): a stored expiry without its token must not count as valid.
    bool m_tokenKnown = false;

    // What a label look-up fetches on a miss.
    enum class LabelSource { project, client, proposal, rateCards };
    // Starts the fetch behind a missed label, unless one is already in flight
    // for that identifier or the service gave no label for it earlier.
    void fetchLabel(LabelSource source, const QString &id);

    // Look-ups in flight and identifiers without a label, keyed by source and id.
    QSet<QString> m_labelFetches;
    QSet<QString> m_labelUnknown;
    std::unique_ptr<LabelCache> m_labels;
    // Titles of the published projects by id (the first of an id).
    QHash<QString, QString> m_publishedTitles;

    // Writes to the week's items under way, and how many have ended so far:
    // a week load that overlapped one does not publish what it read.
    int m_itemWritesInFlight = 0;
    quint64 m_itemWritesEnded = 0;
    // The one load to run again once the writes under way have ended.
    std::optional<WeekLoad> m_reloadAfterWrites;

    // Serial numbers of the week fetches: only the latest started one may
    // publish its answer.
    quint64 m_sprintsQuery = 0;
    quint64 m_postitsQuery = 0;
    quint64 m_reservationsQuery = 0;
};
