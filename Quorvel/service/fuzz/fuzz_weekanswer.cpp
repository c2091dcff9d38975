// libFuzzer target: the week answer read straight from its bytes must give
// what the decoding through a JSON document gives, whatever the service sends,
// and neither may crash, hang or read out of bounds.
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
    std::optional<SprintSearchResponse> document;
    try {
        document = SprintSearchResponse::fromJson(Json::parseObject(bytes));
    } catch (const QuorvelError &) {
    }
    if (quick && (!document || quick->success != document->success || quick->sprints != document->sprints))
        std::abort(); // the quick reader gave items the document does not give
    try {
        const SprintSearchResponse whole = SprintSearchResponse::fromBytes(bytes);
        if (!document || whole.success != document->success || whole.sprints != document->sprints)
            std::abort();
    } catch (const QuorvelError &) {
        if (document)
            std::abort();
    }
    return 0;
}
