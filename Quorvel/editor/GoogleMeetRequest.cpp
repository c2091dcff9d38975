/*
 * Builds and sends one Google Calendar event-creation request for a work item, then classifies the
 * answer. `send` checks the address with `eventsUrl`, builds the compact JSON from `body` with a
 * fresh UUID, and adds the `headers`. It then posts through the shared `HttpClient` and hands the
 * response to `readAnswer`. Every path ends in a `MeetEventAnswer` outcome. All members except
 * `send` and `eventsUrl` are static and share no state, so each can be called alone.
 */
#include "editor/GoogleMeetRequest.h"

#include "editor/EditorRules.h"
#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "service/QuorvelAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

QUrl GoogleMeetRequest::googleApiBase()
{
    return QUrl(QStringLiteral("https://www.googleapis.com"));
}

GoogleMeetRequest::GoogleMeetRequest(QUrl apiBase)
    : m_apiBase(std::move(apiBase))
{
}

std::optional<QUrl> GoogleMeetRequest::eventsUrl() const
{
    // A base with no host, such as a bare path, is refused before the trust check is consulted.
    if (!m_apiBase.isValid() || m_apiBase.host().isEmpty())
        return std::nullopt;
    // The access token travels in the request: never in clear text off this machine.
    if (!HttpClient::isTrustedAddress(m_apiBase))
        return std::nullopt;
    QUrl url = m_apiBase;
    QString base = url.path();
    // Trailing slashes go first, so a base path of "/proxy/" gives "/proxy/calendar/v3/…" rather
    // than a doubled slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + QStringLiteral("/calendar/v3/calendars/primary/events"));
    // This replaces any query or fragment the base carried.
    url.setQuery(QStringLiteral("conferenceDataVersion=1"));
    url.setFragment({});
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString GoogleMeetRequest::summary(EntityType userEntity, const QString &title)
{
    return EditorRules::entityLabel(userEntity) + QStringLiteral(" - ") + title;
}

QJsonObject GoogleMeetRequest::body(const Sprint &item, EntityType userEntity, const QUuid &requestId)
{
    const QJsonObject start{{QStringLiteral("dateTime"), QuorvelAPI::iso8601UTCStyle(item.startDateTime())}};
    const QJsonObject end{{QStringLiteral("dateTime"), QuorvelAPI::iso8601UTCStyle(item.endDateTime())}};
    const QJsonObject solution{{QStringLiteral("type"), QStringLiteral("hangoutsMeet")}};
    const QJsonObject createRequest{
        {QStringLiteral("conferenceSolutionKey"), solution},
        {QStringLiteral("requestId"), requestId.toString(QUuid::WithoutBraces).toUpper()},
    };
    return QJsonObject{
        {QStringLiteral("summary"), summary(userEntity, item.title)},
        {QStringLiteral("start"), start},
        {QStringLiteral("end"), end},
        {QStringLiteral("attendees"), QJsonArray()},
        {QStringLiteral("conferenceData"), QJsonObject{{QStringLiteral("createRequest"), createRequest}}},
    };
}

HttpHeaders GoogleMeetRequest::headers(const QString &accessToken)
{
    return HttpHeaders{
        {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + accessToken.toUtf8()},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
    };
}

MeetEventAnswer GoogleMeetRequest::readAnswer(const HttpResponse &response)
{
    MeetEventAnswer answer;
    answer.status = response.status;
    if (!response.transportOk) {
        answer.outcome = MeetEventAnswer::Outcome::transportError;
        // Shown in the editor's message line: bounded as any text from afar.
        answer.error = boundedText(response.errorString);
        // The console gets the whole transport error, while the message line gets only the bounded
        // copy.
        console(QStringLiteral("Erreur requête : ") + response.errorString);
        return answer;
    }
    if (!response.statusOk()) {
        // An error answer (an expired token, a refused scope) creates nothing.
        answer.outcome = MeetEventAnswer::Outcome::httpError;
        console(QStringLiteral("Erreur requête : statut HTTP %1").arg(response.status));
        return answer;
    }
    // An empty body after a success status is reported as noData before any parse is tried.
    if (response.body.isEmpty()) {
        answer.outcome = MeetEventAnswer::Outcome::noData;
        return answer;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        answer.outcome = MeetEventAnswer::Outcome::notJson;
        answer.error = parseError.errorString();
        console(QStringLiteral("Erreur de parsing JSON : ") + parseError.errorString());
        return answer;
    }

    // A JSON array instead of an object reads here as an empty object, so every lookup below is
    // undefined and `hasEvent` is false.
    const QJsonObject root = document.object();
    const QJsonValue htmlLink = root.value(QLatin1String("htmlLink"));
    const QJsonValue conference = root.value(QLatin1String("conferenceData"));
    const QJsonArray entryPoints = conference.toObject().value(QLatin1String("entryPoints")).toArray();
    // Only the first entry point is read; with none, `uri` stays undefined and no Meet link is
    // found.
    const QJsonValue uri = entryPoints.isEmpty() ? QJsonValue() : entryPoints.first().toObject().value(QLatin1String("uri"));
    const bool hasEvent = document.isObject() && htmlLink.isString();
    // A Meet uri without an htmlLink still fails, since `hasMeet` requires `hasEvent`; that answer
    // ends as noLinks.
    const bool hasMeet = hasEvent && conference.isObject() && conference.toObject().value(QLatin1String("entryPoints")).isArray()
        && !entryPoints.isEmpty() && entryPoints.first().isObject() && uri.isString();
    if (hasMeet) {
        answer.outcome = MeetEventAnswer::Outcome::meet;
        answer.meetLink = uri.toString();
        answer.eventLink = htmlLink.toString();
        return answer;
    }
    console(QStringLiteral("Aucun lien Meet trouvé."));
    if (hasEvent) {
        // The event exists all the same: its link must not be lost.
        answer.outcome = MeetEventAnswer::Outcome::eventOnly;
        answer.eventLink = htmlLink.toString();
    } else {
        answer.outcome = MeetEventAnswer::Outcome::noLinks;
    }
    return answer;
}

QCoro::Task<MeetEventAnswer> GoogleMeetRequest::send(Sprint item, EntityType userEntity, QString accessToken) const
{
    // Nothing is sent for a refused address: the outcome is transportError with status 0.
    const std::optional<QUrl> url = eventsUrl();
    if (!url) {
        console(QStringLiteral("URL invalide"));
        MeetEventAnswer none;
        none.outcome = MeetEventAnswer::Outcome::transportError;
        none.error = QStringLiteral("URL invalide");
        co_return none;
    }
    const QByteArray payload = QJsonDocument(body(item, userEntity, QUuid::createUuid())).toJson(QJsonDocument::Compact);
    const HttpHeaders requestHeaders = headers(accessToken);
    // The parameters are taken by value, so the item and token live in the coroutine frame across
    // this suspension.
    const HttpResponse response = co_await HttpClient::shared().fetch("POST", *url, requestHeaders, payload);
    co_return readAnswer(response);
}
