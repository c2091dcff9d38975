// The read language of the planning service: one entity, optional limit and
// filter, and a field selection, e.g.
//
//   {
//       Sprint(
//           limit: 250
//           filter:{
//               assigned_people:{in:["a", "b"]}
//               start_date:{gte:"2025-03-10"}
//           }
//       )
//       {
//           id
//           title
//       }
//   }
//
// The parser is deliberately narrow: it accepts the layouts the client
// produces and nothing looser, so a client that drifts from the wire form
// fails loudly instead of being silently understood.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

struct QueryCondition
{
    enum class Op { In, Eq, Gte, Leq };

    QString field;
    Op op = Op::Eq;
    QString value;      // eq, gte, leq
    QStringList values; // in

    bool operator==(const QueryCondition &) const = default;
};

struct ServiceQuery
{
    QString entity;
    std::optional<qint64> limit;
    QList<QueryCondition> conditions; // all must hold
    QStringList fields;               // in the order written, without repeats

    // Parses one query document; on failure returns nothing and, when given,
    // sets *error to a message that names what was wrong and where.
    static std::optional<ServiceQuery> parse(const QString &text, QString *error = nullptr);

    // Whether a record satisfies every condition. Values are compared as
    // texts (numbers by their decimal form); a missing or null member never
    // satisfies a condition.
    bool matches(const QJsonObject &record) const;

    // The records that match, in their stored order, cut to the limit, each
    // reduced to the selected fields it has.
    QJsonArray run(const QJsonArray &records) const;

    static QString opName(QueryCondition::Op op);
};
