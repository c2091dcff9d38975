// libFuzzer target: whatever the service sends, the week answer read straight
// from its bytes never crashes, hangs or reads out of bounds, and what it
// gives is what the decoding through a JSON document gives.
#include "platform/Errors.h"
#include "platform/Json.h"
#include "service/Sprint.h"
#include "service/WeekAnswer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<SprintSearchResponse> quick = WeekAnswer::read(bytes);
    if (!quick)
        return 0; // left to the JSON document, as the program does
    std::optional<SprintSearchResponse> document;
    try {
        document = SprintSearchResponse::fromJson(Json::parseObject(bytes));
    } catch (const QuorvelError &) {
    }
    if (!document || quick->success != document->success || quick->sprints != document->sprints)
        std::abort(); // the quick reader gave items the document does not give
    return 0;
}
