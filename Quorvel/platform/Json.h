#pragma once

#include "platform/Errors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Strict decoding of service answers: a required member must be present, not
// null and of the exact JSON type; an optional member may be missing or null
// but, when present, must have the exact type. No number-or-text coercion.
// Members nobody asks for are ignored. Every failure throws DecodingError.
namespace Json {

QJsonObject parseObject(const QByteArray &bytes);
QJsonArray parseArray(const QByteArray &bytes);

QString reqString(const QJsonObject &o, const QString &name);
std::optional<QString> optString(const QJsonObject &o, const QString &name);

bool reqBool(const QJsonObject &o, const QString &name);
std::optional<bool> optBool(const QJsonObject &o, const QString &name);

// Whole JSON numbers only (3600 yes, 3600.5 and "3600" no).
qint64 reqInt(const QJsonObject &o, const QString &name);
std::optional<qint64> optInt(const QJsonObject &o, const QString &name);

double reqDouble(const QJsonObject &o, const QString &name);
std::optional<double> optDouble(const QJsonObject &o, const QString &name);

QJsonObject reqObject(const QJsonObject &o, const QString &name);
std::optional<QJsonObject> optObject(const QJsonObject &o, const QString &name);
QJsonArray reqArray(const QJsonObject &o, const QString &name);
std::optional<QJsonArray> optArray(const QJsonObject &o, const QString &name);

// Each element of an array must be an object.
QJsonObject elementObject(const QJsonValue &v, const QString &context);

// Decodes every element of a required array member with `decode`.
template<typename T, typename F>
QList<T> reqList(const QJsonObject &o, const QString &name, F decode)
{
    QList<T> out;
    const QJsonArray a = reqArray(o, name);
    out.reserve(a.size());
    for (const QJsonValue &v : a)
        out.append(decode(elementObject(v, name)));
    return out;
}

// Writes the member only when the value is present: no null is ever written.
void putOptional(QJsonObject &o, const QString &name, const std::optional<QString> &value);

// Compact JSON text of an object, as the service receives it.
QByteArray compact(const QJsonObject &o);
QByteArray compact(const QJsonArray &a);

} // namespace Json
