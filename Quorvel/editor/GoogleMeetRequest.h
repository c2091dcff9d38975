#pragma once

#include "platform/HttpClient.h"
#include "service/Sprint.h"
#include "service/User.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QCoroTask>

#include <optional>

// What came of one event-creation request.
struct MeetEventAnswer {
    enum class Outcome {
        meet,           // the event and its Meet conference exist: both links
        eventOnly,      // the event exists, without a Meet link: its link only
        noLinks,        // a success answer without the event's link
        httpError,      // the Calendar service refused (status)
        transportError, // no answer (error)
        notJson,        // an answer that does not read as JSON (error)
        noData,         // an empty answer
    };
    Outcome outcome = Outcome::noData;
    QString meetLink;  // conferenceData.entryPoints[0].uri
    QString eventLink; // htmlLink
    int status = 0;
    QString error;
};

// Creates an event with a Google Meet conference in the signed-in user's
// primary Google Calendar, for one work item. Widget-free: the video meeting
// section sends it and writes the links into the item.
//
// The access token goes into the Authorization header and nowhere else: it is
// never printed.
class GoogleMeetRequest
{
public:
    // The Google Calendar API's public host.
    static QUrl googleApiBase();

    // `apiBase`: scheme and host (and port) the request goes to.
    explicit GoogleMeetRequest(QUrl apiBase);

    // apiBase + "/calendar/v3/calendars/primary/events?conferenceDataVersion=1";
    // none unless the base is an https address (plain http on loopback only).
    std::optional<QUrl> eventsUrl() const;

    // The event title: the user's own entity ("Interne", "Tessaro", "Selvane"),
    // " - ", then the item's title.
    static QString summary(EntityType userEntity, const QString &title);

    // "summary", "start" and "end" ({"dateTime": UTC instant}), an empty
    // "attendees" and the Meet "conferenceData" request with `requestId`.
    static QJsonObject body(const Sprint &item, EntityType userEntity, const QUuid &requestId);

    static HttpHeaders headers(const QString &accessToken);

    // Reads the answer and writes its console lines; a status outside
    // 200…299 is a refusal, whatever the body says.
    static MeetEventAnswer readAnswer(const HttpResponse &response);

    // Sends one request for the item (a new request id each time) and reads
    // the answer. Nothing is thrown: every failure is an outcome.
    QCoro::Task<MeetEventAnswer> send(Sprint item, EntityType userEntity, QString accessToken) const;

private:
    QUrl m_apiBase;
};
