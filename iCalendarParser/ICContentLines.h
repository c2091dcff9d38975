#pragma once

#include "ICRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The lexical layer of the reader: content lines, blocks, parameters and the small value
// readers shared by the property readers. Nothing here reports an error: what does not
// read is dropped or comes back absent.
namespace iCalendarParser {

struct Parameter {
    QString name;
    QString value;

    friend bool operator==(const Parameter &, const Parameter &) = default;
};

// Joins folded lines: a line break (CR LF) followed by one space or tab is removed, once.
// The octet form lets a caller unfold before decoding, since writers fold at 75 octets
// and may cut a UTF-8 sequence in two.
QString unfold(QStringView text);
QByteArray unfoldOctets(QByteArrayView octets);

// A calendar file's bytes with every line end (CR LF, a lone LF, a lone CR) made CR LF and
// a leading UTF-8 byte-order mark dropped: files from any writer read the same.
QByteArray normalisedLineEnds(QByteArrayView bytes);

// The text is unfolded once, then cut at CR LF; each line yields a content line when it has
// a name and a non-empty value. The name ends at the first colon outside double quotes
// (leading colons are passed over).
QList<ContentLine> contentLines(QStringView text);
// The same for UTF-8 octets, unfolded before decoding. Absent when they are not UTF-8.
std::optional<QList<ContentLine>> decodedContentLines(QByteArrayView utf8);

// The lines whose name begins with `key`, parameters included, in file order. The first
// one is the property's value wherever a single value is read.
QList<ContentLine> propertiesNamed(const QList<ContentLine> &lines, QStringView key);
std::optional<ContentLine> firstPropertyNamed(const QList<ContentLine> &lines, QStringView key);

// A block's own lines: those before its first nested block and those written after
// nested blocks, never the nested blocks' own lines.
QList<ContentLine> ownLines(const ICComponent &component);

// Every complete BEGIN:name ... END:name block, in order (see ICComponent for how nested
// blocks are split off). A block still open at the end is dropped.
QList<ICComponent> componentsNamed(const QList<ContentLine> &lines, QStringView componentName);

// The NAME=VALUE pairs of "PROP;P1=V1;P2=V2" (also used for RRULE values). Double quotes
// group a value and are removed; ";" and "=" inside them do not cut. Segments without "="
// give nothing.
QList<Parameter> propertyParameters(QStringView text);

// An optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<qint64> parseInteger(QStringView text);

// TEXT escapes: \n or \N is a line feed, \, \; and \\ the character itself; any other
// backslash stays as written. The reader keeps values as written; this is for the callers
// that show them.
QString unescapeText(QStringView text);

} // namespace iCalendarParser
