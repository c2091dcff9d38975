#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A dated note kept on the service, linked to a project, a client or a proposal.
struct PostIt {
    QString id;
    QString type; // "projet", "crm", "proposal" or "perso"
    std::optional<QString> id_item;
    std::optional<QString> invoice_system_id;
    std::optional<QString> opportunity_id;
    QString libelle;
    QString date;   // "yyyy-MM-dd"
    QString status; // "0" or "1"
    std::optional<QString> assigned_to;

    static PostIt fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;

    // Weekday of `date`, 1 = Sunday … 7 = Saturday; today's when unreadable.
    int weekday() const;

    friend bool operator==(const PostIt &a, const PostIt &b) = default;
};

size_t qHash(const PostIt &p, size_t seed = 0);

// Answer of the week's post-it query: {"data":{"Postit":[…]},"success":…}.
struct PostItSearchResponse {
    QList<PostIt> postits; // data.Postit
    bool success = false;

    static PostItSearchResponse fromJson(const QJsonObject &o);
};

// Answer of a post-it update.
struct PostItCreation {
    bool success = false;
    std::optional<qint64> id;
    std::optional<QString> message;

    static PostItCreation fromJson(const QJsonObject &o);
};
