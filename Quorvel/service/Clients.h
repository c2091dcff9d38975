#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A client (firm) of the service, as far as post-it labels need it.
struct Client {
    QString id;
    std::optional<QString> company_id;
    std::optional<QString> company;
    std::optional<QString> designation;
    std::optional<QString> lastname;
    std::optional<QString> firstname;

    static Client fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;

    friend bool operator==(const Client &a, const Client &b) = default;
};

size_t qHash(const Client &c, size_t seed = 0);

// A commercial proposal of the service.
struct Proposal {
    QString id;
    std::optional<QString> client_id;
    std::optional<QString> title;

    static Proposal fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;

    friend bool operator==(const Proposal &a, const Proposal &b) = default;
};

size_t qHash(const Proposal &p, size_t seed = 0);

// Answer of the client read: {"data":{"Clients":[…]},"success":…}.
struct ClientsResult {
    QList<Client> clients; // data.Clients
    bool success = false;

    static ClientsResult fromJson(const QJsonObject &o); // throws DecodingError
};

// Answer of the proposal read: {"data":{"Proposal":[…]},"success":…}.
struct ProposalResult {
    QList<Proposal> proposals; // data.Proposal
    bool success = false;

    static ProposalResult fromJson(const QJsonObject &o); // throws DecodingError
};
