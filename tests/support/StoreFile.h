// The cache store's file as tests read it back, with nothing of the store's
// own, to check what its writes left on the disk.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <optional>

namespace storefile {

using Values = QHash<QString, QByteArray>;

// The values of the file at `path`, read strictly as the compact text Qt's
// JSON writer makes of one object of base64 texts, the form the store writes
// (the store's test holds it to that text, byte for byte): each name read by
// Qt's JSON reader, each value decoded where it lies in the file. Nothing when
// the file is missing or anything else. Far lighter than the JSON reader's
// document and its copies of each text (in UTF-16, then in Latin-1), on files
// of tens of megabytes.
inline std::optional<Values> values(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith('{') || !bytes.endsWith('}'))
        return std::nullopt;
    Values values;
    qsizetype at = 1;
    const qsizetype end = bytes.size() - 1;
    while (at < end) {
        if (at > 1 && bytes.at(at++) != ',')
            return std::nullopt;
        // "name", whose escapes are left to the JSON reader
        if (at >= end || bytes.at(at) != '"')
            return std::nullopt;
        qsizetype close = at + 1;
        while (close < end && bytes.at(close) != '"')
            close += bytes.at(close) == '\\' ? 2 : 1;
        if (close >= end)
            return std::nullopt;
        const QJsonArray name = QJsonDocument::fromJson('[' + bytes.sliced(at, close + 1 - at) + ']').array();
        if (name.size() != 1 || !name.first().isString() || values.contains(name.first().toString()))
            return std::nullopt;
        // :"base64"
        at = close + 1;
        if (!QByteArrayView(bytes).sliced(at).startsWith(":\""))
            return std::nullopt;
        at += 2;
        const qsizetype textEnd = bytes.indexOf('"', at);
        if (textEnd < 0 || textEnd >= end)
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(bytes.constData() + at, textEnd - at),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        values.insert(name.first().toString(), *decoded);
        at = textEnd + 1;
    }
    return values;
}

} // namespace storefile
