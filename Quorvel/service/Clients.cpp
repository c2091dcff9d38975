/*
 * Builds the query texts that read one client or one proposal by id, decodes the answers into
 * records, and hashes those records. fetchClient and fetchProposal each send their query to their
 * own path through read, decode the whole answer with the matching result type, log how many
 * records came back and return the first one, or nothing when the list is empty. The id of each
 * record is required and its other fields are optional, both when decoding and when hashing.
 */
#include "service/Clients.h"

#include "platform/Console.h"
#include "platform/Json.h"
#include "service/QuorvelAPI.h"
#include "service/RecordHash.h"

namespace {

// The id goes through queryQuoted, so it stands in the filter as a quoted value rather than as raw
// query text.
QString clientQuery(const QString &id)
{
    return QStringList{
        QStringLiteral("{"),
        QStringLiteral("    Clients("),
        QStringLiteral("        filter: {"),
        QStringLiteral("            id:{eq:") + QuorvelAPI::queryQuoted(id) + QStringLiteral("}"),
        QStringLiteral("        }"),
        QStringLiteral("    ) {"),
        QStringLiteral("        id"),
        QStringLiteral("        company_id"),
        QStringLiteral("        company"),
        QStringLiteral("        designation"),
        QStringLiteral("        lastname"),
        QStringLiteral("        firstname"),
        QStringLiteral("    }"),
        QStringLiteral("}"),
    }
        .join(QLatin1Char('\n'));
}

QString proposalQuery(const QString &id)
{
    return QStringList{
        QStringLiteral("{"),
        QStringLiteral("    Proposal("),
        QStringLiteral("        filter: {"),
        QStringLiteral("          id:{eq:") + QuorvelAPI::queryQuoted(id) + QStringLiteral("}  "),
        QStringLiteral("        }"),
        QStringLiteral("    ) {"),
        QStringLiteral("        id"),
        QStringLiteral("        client_id"),
        QStringLiteral("        title"),
        QStringLiteral("    }"),
        QStringLiteral("}"),
    }
        .join(QLatin1Char('\n'));
}

} // namespace

// ---- records ----

size_t qHash(const Client &c, size_t seed)
{
    // Every member that the defaulted operator== compares is hashed, the id first and then each
    // optional field through hashOptional, so equal records get equal hashes.
    seed = qHashMulti(seed, c.id);
    seed = hashOptional(seed, c.company_id);
    seed = hashOptional(seed, c.company);
    seed = hashOptional(seed, c.designation);
    seed = hashOptional(seed, c.lastname);
    return hashOptional(seed, c.firstname);
}

size_t qHash(const Proposal &p, size_t seed)
{
    seed = qHashMulti(seed, p.id);
    seed = hashOptional(seed, p.client_id);
    return hashOptional(seed, p.title);
}

Client Client::fromJson(const QJsonObject &o)
{
    Client c;
    // The id is read with reqString, so an answer without an id throws DecodingError, while the
    // other fields go through optString.
    c.id = Json::reqString(o, QStringLiteral("id"));
    c.company_id = Json::optString(o, QStringLiteral("company_id"));
    c.company = Json::optString(o, QStringLiteral("company"));
    c.designation = Json::optString(o, QStringLiteral("designation"));
    c.lastname = Json::optString(o, QStringLiteral("lastname"));
    c.firstname = Json::optString(o, QStringLiteral("firstname"));
    return c;
}

QJsonObject Client::toJson() const
{
    // The id is always written, and the optional fields are handed to Json::putOptional.
    QJsonObject o{{QStringLiteral("id"), id}};
    Json::putOptional(o, QStringLiteral("company_id"), company_id);
    Json::putOptional(o, QStringLiteral("company"), company);
    Json::putOptional(o, QStringLiteral("designation"), designation);
    Json::putOptional(o, QStringLiteral("lastname"), lastname);
    Json::putOptional(o, QStringLiteral("firstname"), firstname);
    return o;
}

Proposal Proposal::fromJson(const QJsonObject &o)
{
    Proposal p;
    p.id = Json::reqString(o, QStringLiteral("id"));
    p.client_id = Json::optString(o, QStringLiteral("client_id"));
    p.title = Json::optString(o, QStringLiteral("title"));
    return p;
}

QJsonObject Proposal::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}};
    Json::putOptional(o, QStringLiteral("client_id"), client_id);
    Json::putOptional(o, QStringLiteral("title"), title);
    return o;
}

ClientsResult ClientsResult::fromJson(const QJsonObject &o)
{
    ClientsResult r;
    // The record list sits inside "data", while "success" is at the top level; both are required,
    // so a missing one throws.
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    r.clients = Json::reqList<Client>(data, QStringLiteral("Clients"), &Client::fromJson);
    r.success = Json::reqBool(o, QStringLiteral("success"));
    return r;
}

ProposalResult ProposalResult::fromJson(const QJsonObject &o)
{
    ProposalResult r;
    const QJsonObject data = Json::reqObject(o, QStringLiteral("data"));
    r.proposals = Json::reqList<Proposal>(data, QStringLiteral("Proposal"), &Proposal::fromJson);
    r.success = Json::reqBool(o, QStringLiteral("success"));
    return r;
}

// ---- reads ----

QCoro::Task<std::optional<Client>> QuorvelAPI::fetchClient(QString id)
{
    console(QStringLiteral("fetchClient"));
    // The query is built once, so the logged text is exactly the text that is sent.
    const QString query = clientQuery(id);
    // The parameters as a dictionary literal, each text in the same quoted form
    // the query language uses for its values.
    console(QStringLiteral("fetchClient [\"query\": %1]").arg(queryQuoted(query)));
    // A DecodingError from fromJson is not caught here and leaves the coroutine to whoever awaits
    // it.
    const ClientsResult answer = ClientsResult::fromJson(co_await read(QStringLiteral("/crm/"), query));
    console(QStringLiteral("✅ CRM Client trouvé : %1").arg(answer.clients.size()));
    // When several clients match the id, only the first one in the answer is kept.
    co_return answer.clients.isEmpty() ? std::nullopt : std::optional<Client>(answer.clients.first());
}

QCoro::Task<std::optional<Proposal>> QuorvelAPI::fetchProposal(QString id)
{
    console(QStringLiteral("fetchProposal"));
    const ProposalResult answer = ProposalResult::fromJson(co_await read(QStringLiteral("/proposal/"), proposalQuery(id)));
    console(QStringLiteral("✅ Proposal trouvé : %1").arg(answer.proposals.size()));
    co_return answer.proposals.isEmpty() ? std::nullopt : std::optional<Proposal>(answer.proposals.first());
}
