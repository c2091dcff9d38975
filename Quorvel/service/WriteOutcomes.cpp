#include "service/WriteOutcomes.h"

#include "platform/DisplayText.h"
#include "platform/Errors.h"

QString refusalReason(const std::optional<QMap<QString, QString>> &message, const QString &otherwise)
{
    QStringList texts;
    if (message) {
        for (const QString &text : *message) {
            if (!text.isEmpty())
                texts.append(boundedText(text));
        }
    }
    return texts.isEmpty() ? otherwise : boundedText(texts.join(QLatin1String(" ; ")));
}

void DeletionReport::note(const QString &person, std::exception_ptr error)
{
    (outcomeUnknown(error) ? unclear : refused).append(person);
    reasons.append(describeException(error));
}

bool DeletionReport::note(const QString &person, const DeleteResponse &answer)
{
    if (answer.success) {
        deleted.append(person);
        return true;
    }
    refuse(person, refusalReason(answer.message, QStringLiteral("le service a refusé la suppression")));
    return false;
}

void DeletionReport::refuse(const QString &person, const QString &reason)
{
    refused.append(person);
    // The service's own words, of any length: the report goes into an alert.
    reasons.append(boundedText(reason));
}
