#include "service/WriteOutcomes.h"

#include "platform/DisplayText.h"
#include "platform/Errors.h"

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
    refuse(person, answer.message ? QStringList(answer.message->values()).join(QLatin1String(" ; "))
                                  : QStringLiteral("le service a refusé la suppression"));
    return false;
}

void DeletionReport::refuse(const QString &person, const QString &reason)
{
    refused.append(person);
    // The service's own words, of any length: the report goes into an alert.
    reasons.append(boundedText(reason));
}
