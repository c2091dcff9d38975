/*
 * Reads members of a JSON answer in checked types and throws DecodingError at the first mismatch.
 * The error names the member, or wholeBody for the document itself. The req* readers treat a
 * missing or null member as a failure. The opt* readers return nullopt for a missing, null or
 * undefined member, but a present member of the wrong type still throws. parseObject and
 * parseArray reject empty bytes, parse errors and the wrong top-level kind, and compact() writes
 * objects and arrays without whitespace.
 */
#include "platform/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace Json {
namespace {

// Marked noreturn, so callers can use it as a guard with no return after it.
[[noreturn]] void fail(const QString &name, const QString &what)
{
    throw DecodingError(name, QStringLiteral("decoding failed at \"%1\": %2").arg(name, what));
}

// A null value counts as a failure, like a missing member.
QJsonValue required(const QJsonObject &o, const QString &name)
{
    const auto it = o.constFind(name);
    if (it == o.constEnd())
        fail(name, QStringLiteral("missing member"));
    if (it->isNull())
        fail(name, QStringLiteral("null value"));
    return *it;
}

std::optional<QJsonValue> optional(const QJsonObject &o, const QString &name)
{
    const auto it = o.constFind(name);
    if (it == o.constEnd() || it->isNull() || it->isUndefined())
        return std::nullopt;
    return *it;
}

QString asString(const QJsonValue &v, const QString &name)
{
    if (!v.isString())
        fail(name, QStringLiteral("expected a text"));
    return v.toString();
}

bool asBool(const QJsonValue &v, const QString &name)
{
    if (!v.isBool())
        fail(name, QStringLiteral("expected a boolean"));
    return v.toBool();
}

// QJsonValue keeps every number as a double. NaN, infinities, fractions and values outside qint64
// are refused: 1.5 fails because its trunc is 1, 2^63 fails, and -2^63 is accepted exactly.
qint64 asInt(const QJsonValue &v, const QString &name)
{
    if (!v.isDouble())
        fail(name, QStringLiteral("expected a whole number"));
    const double d = v.toDouble();
    // 2^63 is the first double past qint64's range.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        fail(name, QStringLiteral("expected a whole number"));
    return qint64(d);
}

double asDouble(const QJsonValue &v, const QString &name)
{
    if (!v.isDouble())
        fail(name, QStringLiteral("expected a number"));
    return v.toDouble();
}

} // namespace

QJsonObject parseObject(const QByteArray &bytes)
{
    // Checked before parsing, so an empty body reads "empty answer" rather than the parser's own
    // message.
    if (bytes.isEmpty())
        fail(DecodingError::wholeBody, QStringLiteral("empty answer"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        fail(DecodingError::wholeBody, err.errorString());
    if (!doc.isObject())
        fail(DecodingError::wholeBody, QStringLiteral("expected an object"));
    return doc.object();
}

QJsonArray parseArray(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        fail(DecodingError::wholeBody, QStringLiteral("empty answer"));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        fail(DecodingError::wholeBody, err.errorString());
    if (!doc.isArray())
        fail(DecodingError::wholeBody, QStringLiteral("expected an array"));
    return doc.array();
}

QString reqString(const QJsonObject &o, const QString &name) { return asString(required(o, name), name); }
// Present but not text throws; absent or null gives nullopt.
std::optional<QString> optString(const QJsonObject &o, const QString &name)
{
    if (auto v = optional(o, name))
        return asString(*v, name);
    return std::nullopt;
}

bool reqBool(const QJsonObject &o, const QString &name) { return asBool(required(o, name), name); }
std::optional<bool> optBool(const QJsonObject &o, const QString &name)
{
    if (auto v = optional(o, name))
        return asBool(*v, name);
    return std::nullopt;
}

qint64 reqInt(const QJsonObject &o, const QString &name) { return asInt(required(o, name), name); }
std::optional<qint64> optInt(const QJsonObject &o, const QString &name)
{
    if (auto v = optional(o, name))
        return asInt(*v, name);
    return std::nullopt;
}

double reqDouble(const QJsonObject &o, const QString &name) { return asDouble(required(o, name), name); }
std::optional<double> optDouble(const QJsonObject &o, const QString &name)
{
    if (auto v = optional(o, name))
        return asDouble(*v, name);
    return std::nullopt;
}

QJsonObject reqObject(const QJsonObject &o, const QString &name)
{
    const QJsonValue v = required(o, name);
    if (!v.isObject())
        fail(name, QStringLiteral("expected an object"));
    return v.toObject();
}

std::optional<QJsonObject> optObject(const QJsonObject &o, const QString &name)
{
    // Absent gives nullopt; present but not an object throws.
    if (auto v = optional(o, name)) {
        if (!v->isObject())
            fail(name, QStringLiteral("expected an object"));
        return v->toObject();
    }
    return std::nullopt;
}

QJsonArray reqArray(const QJsonObject &o, const QString &name)
{
    const QJsonValue v = required(o, name);
    if (!v.isArray())
        fail(name, QStringLiteral("expected an array"));
    return v.toArray();
}

std::optional<QJsonArray> optArray(const QJsonObject &o, const QString &name)
{
    if (auto v = optional(o, name)) {
        if (!v->isArray())
            fail(name, QStringLiteral("expected an array"));
        return v->toArray();
    }
    return std::nullopt;
}

// For the items of an array read elsewhere; `context` is the name carried by the error.
QJsonObject elementObject(const QJsonValue &v, const QString &context)
{
    if (!v.isObject())
        fail(context, QStringLiteral("expected an array of objects"));
    return v.toObject();
}

// An empty optional leaves the member out rather than writing null.
void putOptional(QJsonObject &o, const QString &name, const std::optional<QString> &value)
{
    if (value)
        o.insert(name, *value);
}

QByteArray compact(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

} // namespace Json
