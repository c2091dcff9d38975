#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// A project of the service; items name it by id.
struct Project {
    QString id;
    QString title;
    std::optional<QString> type;
    std::optional<QString> company_name;
    std::optional<QString> legal_entity;
    std::optional<double> progress;
    std::optional<QString> actif;
    std::optional<QString> last_updated_at;
    std::optional<QString> is_internal;
    QString is_rate_card_project;

    static Project fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;

    friend bool operator==(const Project &a, const Project &b) = default;
};

// Over all ten fields, so that equal projects (0 and -0 progress included) hash alike.
size_t qHash(const Project &p, size_t seed = 0);

// One row of a project's rate card.
struct ProjectRateCard {
    QString id;
    QString rateCardRowLabel; // JSON "rate_card_row_label"
    QString category;

    static ProjectRateCard fromJson(const QJsonObject &o); // throws DecodingError
    QJsonObject toJson() const;

    friend bool operator==(const ProjectRateCard &a, const ProjectRateCard &b) = default;
};

// Answer of both project reads: {"data":{"Project":[…]}}; "success" is not read.
struct ProjectResult {
    QList<Project> projects; // data.Project

    static ProjectResult fromJson(const QJsonObject &o); // throws DecodingError
};

// Answer of the rate-card read: {"data":{"ProjectRateCard":[…]}}.
struct ProjectRateCardResult {
    QList<ProjectRateCard> rateCards; // data.ProjectRateCard

    static ProjectRateCardResult fromJson(const QJsonObject &o); // throws DecodingError
};
