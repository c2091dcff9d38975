// libFuzzer entry: calendar files come from outside, so every byte sequence must read
// without crashing, hanging or touching files other than the zone database.
#include "iCalendarParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    iCalendarParser::ICParser::parseCalendar(bytes);
    iCalendarParser::ICParser::parseCalendar(QStringView(QString::fromUtf8(bytes)));
    return 0;
}
