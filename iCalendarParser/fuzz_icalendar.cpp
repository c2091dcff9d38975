// libFuzzer entry: calendar files come from outside, so every byte sequence must read
// without crashing, hanging or touching files other than the zone database.
#include "iCalendarParser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    using iCalendarParser::ICParser;
    ICParser::parseCalendar(bytes);
    ICParser::parseCalendar(QStringView(QString::fromUtf8(bytes)));
    // The importer's way: line ends made CR LF, lines cut once, then read.
    if (const auto lines = iCalendarParser::decodedContentLines(iCalendarParser::normalisedLineEnds(bytes)))
        ICParser::parseCalendar(*lines);
    return 0;
}
