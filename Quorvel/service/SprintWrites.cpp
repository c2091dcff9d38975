// The single-copy writes on the item path: create, update and delete one
// per-person copy. They hand the service's answer back untouched; the
// multi-person operations decide what an answer means and patch the lists.

#include "platform/Json.h"
#include "service/QuorvelAPI.h"

#include "platform/Console.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString sprintPath = QStringLiteral("/sprint/");

bool isSymbol(QChar::Category c)
{
    return c == QChar::Symbol_Math || c == QChar::Symbol_Currency || c == QChar::Symbol_Modifier
        || c == QChar::Symbol_Other;
}

bool isAlphabeticNumericOrBlank(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return QChar::isSpace(scalar);
    }
}

// Whether the writes keep one user-perceived character of a title.
bool keptInName(QStringView cluster)
{
    if (cluster == u"\r\n")
        return true;
    const char32_t first = cluster.toUcs4().value(0);
    const bool singleScalar = cluster.size() == (QChar::requiresSurrogates(first) ? 2 : 1);
    if (singleScalar && first < 128)
        return true;
    return isAlphabeticNumericOrBlank(first) || isSymbol(QChar::category(first));
}


// The duration sent as "num_days". An item without hours on one day measures
// zero (or less, when only its start hour is set): its own length is the
// truth then. The service never gets a negative count of days.
double numDaysToSend(const Sprint &item)
{
    double days = item.numDays(8.0).value_or(0.0);
    if (days <= 0.0 && item.isAllDay())
        days = double(item.time);
    return std::max(days, 0.0);
}

// The members the create and the update share, in the service's order.
QJsonObject itemData(const Sprint &item)
{
    QJsonObject data;
    // The title goes as the item holds it: one the service gave comes back
    // whole, and one the user typed was filtered where it was typed.
    data.insert(QLatin1String("sprint_name"), item.title);
    Json::putOptional(data, "project_id", item.project_id);
    data.insert(QLatin1String("start_date"), item.start_date);
    data.insert(QLatin1String("end_date"), item.end_date);
    data.insert(QLatin1String("num_days"), numDaysToSend(item));
    data.insert(QLatin1String("assigned_people"), item.assigned_people);
    Json::putOptional(data, "start_hour", item.start_hour);
    Json::putOptional(data, "end_hour", item.end_hour);
    Json::putOptional(data, "project_rate_card_id", item.project_rate_card_id);
    Json::putOptional(data, "description", item.description);
    return data;
}

} // namespace

QString sprintName(const QString &title)
{
    // Only a title that enters the service here goes through it (typed in
    // the editor, read from a calendar file); a title the service gave is
    // sent back whole, or a simple drag would rewrite it there and its
    // copies would stop merging. The filter once dropped hyphens, colons and
    // brackets too.
    QString out;
    out.reserve(title.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    qsizetype from = 0;
    while (finder.toNextBoundary() >= 0) {
        const qsizetype to = finder.position();
        const QStringView cluster = QStringView(title).mid(from, to - from);
        if (keptInName(cluster))
            out.append(cluster);
        from = to;
    }
    return out;
}

QCoro::Task<SprintCreation> QuorvelAPI::createSprint(Sprint item)
{
    const ItemWriteScope writing(this);
    const QJsonObject answer = co_await write("POST", sprintPath, QStringLiteral("create"), itemData(item));
    const SprintCreation result = SprintCreation::fromJson(answer);
    console(QStringLiteral("✅ createSprint"));
    co_return result;
}

QCoro::Task<SprintCreation> QuorvelAPI::updateSprint(Sprint item)
{
    const ItemWriteScope writing(this);
    QJsonObject data = itemData(item);
    data.insert(QLatin1String("id"), item.id);
    Json::putOptional(data, "proposal_id", item.proposal_id);
    const QJsonObject answer = co_await write("PUT", sprintPath, QStringLiteral("update"), data);
    const SprintCreation result = SprintCreation::fromJson(answer);
    console(QStringLiteral("✅ updateSprint"));
    co_return result;
}

QCoro::Task<DeleteResponse> QuorvelAPI::deleteSprint(qint64 sprintID)
{
    const ItemWriteScope writing(this);
    const QJsonObject data{{QStringLiteral("id"), sprintID}};
    const QJsonObject answer = co_await write("DELETE", sprintPath, QStringLiteral("delete"), data);
    const DeleteResponse result = DeleteResponse::fromJson(answer);
    console(QStringLiteral("✅ deleteSprint"));
    co_return result;
}
