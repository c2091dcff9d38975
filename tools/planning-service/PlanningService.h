// A local stand-in for the planning service, for tests and the demo.
//
// It answers on {baseUrl}/api/v2 the log-in, the reads (GET with one
// "query" parameter) and the writes ({"action", "data"} bodies) the client
// makes, from records kept in memory, and refuses with a 4xx and a JSON
// {"success": false, "message": ...} whatever strays from those wire forms:
// unknown path, wrong method, missing or bad token, missing
// "Content-Type: application/json", malformed query or body, unknown entity,
// field or action.
//
// Writes store what they are sent: a created item takes "sprint_name" as its
// "title" and "num_days" as its "time"; an update rewrites the item's
// members from the body and drops the optional ones the body leaves out.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class ServiceStore;
class ServiceHttpServer;
class QHttpServerRequest;

class PlanningService : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;                     // "GET", "POST", …
        QString path;                          // the URL path as received, e.g. "/api/v2/sprint/"
        QByteArray rawUrl;                     // the whole URL, encoded (as the server parsed it)
        QString query;                         // the decoded "query" parameter, empty when absent
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };

    explicit PlanningService(QObject *parent = nullptr);
    ~PlanningService() override;

    void setAccount(const QString &user, const QString &password); // default "demo"/"demo"
    void setTokenLifetime(int seconds);                             // default 3600
    void setRefuseLogin(bool refuse);                               // log-ins answer success:false

    // Replaces all records; see ServiceStore::loadSeed for the form.
    bool loadSeed(const QJsonObject &seed, QString *error = nullptr);
    bool loadSeedFile(const QString &path, QString *error = nullptr);

    // Returns the port, or 0 when it cannot listen.
    quint16 listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    // Stops listening and drops every connection, as a service that went
    // away would; listen() may then be called again, on the same port too.
    void stop();
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:PORT"; the API lives under "/api/v2"

    QJsonArray records(const QString &entity) const;
    void setRecords(const QString &entity, const QJsonArray &records);
    // Every write of an item of this person's (create, update, delete) is
    // answered success:false with `reason`, as for a planning locked by the
    // service; an empty reason lifts the lock.
    void lockPerson(const QString &person, const QString &reason);

    QList<Request> requests() const; // every request received, in order
    void clearRequests();

    QString issueToken();  // a valid token without a log-in
    void revokeTokens();   // every token issued so far stops working

    // The next `count` calls matching method and path get this status and
    // body instead, before any check. `path` may be service-relative
    // ("/sprint/") or full ("/api/v2/sprint/").
    void failNext(const QByteArray &method, const QString &path, int status, const QByteArray &body = {},
                  int count = 1);
    // The next `count` matching calls that pass every check are answered with
    // this JSON and status 200 instead of being carried out.
    void answerNext(const QByteArray &method, const QString &path, const QByteArray &json, int count = 1);

    // Demo data placed in the Monday-to-Saturday week holding that day.
    static QJsonObject demoSeed(const QDate &anyDayOfWeek);

    static QString apiPrefix() { return QStringLiteral("/api/v2"); }

signals:
    // For each request, with the status of its answer, before the answer is
    // written.
    void requestHandled(const PlanningService::Request &request, int status);

private:
    friend class ServiceHttpServer;

    struct Injection
    {
        QByteArray method;
        QString path; // full path
        int status = 200;
        QByteArray body;
        int remaining = 1;
        bool replacesAnswer = false; // answerNext rather than failNext
    };

    int handle(const QHttpServerRequest &request, QByteArray *answer);
    int dispatch(const QHttpServerRequest &request, const Request &recorded, QByteArray *answer);
    int login(const Request &request, QByteArray *answer);
    bool takeInjection(const QByteArray &method, const QString &path, bool replacesAnswer, Injection *out);
    bool tokenValid(const QByteArray &token);
    static QString fullPath(const QString &path);

    std::unique_ptr<ServiceStore> m_store;
    ServiceHttpServer *m_server = nullptr;
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_user = QStringLiteral("demo");
    QString m_password = QStringLiteral("demo");
    int m_tokenLifetime = 3600;
    bool m_refuseLogin = false;
    QHash<QByteArray, QDateTime> m_tokens; // token -> expiry
    QList<Request> m_requests;
    QList<Injection> m_injections;
};

Q_DECLARE_METATYPE(PlanningService::Request)
