#include "service/WeekAnswer.h"

#include "platform/Json.h"
#include "platform/JsonScanner.h"
#include "platform/TextHash.h"

#include <QHash>

namespace {

using Next = JsonScanner::Next;

// A text as the answer writes it, between its quotes.
struct Written {
    QByteArrayView bytes;

    friend bool operator==(const Written &a, const Written &b) noexcept { return a.bytes == b.bytes; }
    friend size_t qHash(const Written &w, size_t seed = 0) noexcept { return TextHash::of(w.bytes, seed); }
};

// Texts read once and shared: the key is the text as the answer writes it.
class Texts
{
public:
    bool read(JsonScanner &in, QString *out)
    {
        JsonScanner::RawText raw;
        if (!in.readRawText(&raw))
            return false;
        if (raw.escaped)
            return JsonScanner::text(raw, out);
        const Written key{raw.raw};
        const auto it = m_known.constFind(key);
        if (it != m_known.constEnd()) {
            *out = *it;
            return true;
        }
        *out = QString::fromUtf8(raw.raw);
        m_known.insert(key, *out);
        return true;
    }

    bool readOptional(JsonScanner &in, std::optional<QString> *out)
    {
        if (in.takeNull()) {
            out->reset();
            return true;
        }
        QString value;
        if (!read(in, &value))
            return false;
        *out = std::move(value);
        return true;
    }

private:
    QHash<Written, QString> m_known;
};

enum class Field {
    id,
    title,
    description,
    project_id,
    time,
    start_date,
    start_hour,
    end_date,
    end_hour,
    assigned_people,
    project_rate_card_id,
    last_update,
    tags,
    proposal_id,
    clientOnly, // a member only the client writes: left to the full decoding
    other,
};

Field fieldNamed(QByteArrayView name)
{
    struct Named {
        QByteArrayView name;
        Field field;
    };
    static constexpr Named fields[] = {
        {"id", Field::id},
        {"title", Field::title},
        {"description", Field::description},
        {"project_id", Field::project_id},
        {"time", Field::time},
        {"start_date", Field::start_date},
        {"start_hour", Field::start_hour},
        {"end_date", Field::end_date},
        {"end_hour", Field::end_hour},
        {"assigned_people", Field::assigned_people},
        {"project_rate_card_id", Field::project_rate_card_id},
        {"last_update", Field::last_update},
        {"tags", Field::tags},
        {"proposal_id", Field::proposal_id},
        {"isAbsence", Field::clientOnly},
        {"_users", Field::clientOnly},
        {"_isAllDay", Field::clientOnly},
        {"_columnIndex", Field::clientOnly},
        {"_totalColumns", Field::clientOnly},
    };
    for (const Named &f : fields) {
        if (f.name == name)
            return f.field;
    }
    return Field::other;
}

constexpr quint32 bit(Field f)
{
    return 1u << int(f);
}

constexpr quint32 requiredFields = bit(Field::id) | bit(Field::title) | bit(Field::time) | bit(Field::start_date)
    | bit(Field::end_date) | bit(Field::assigned_people) | bit(Field::last_update);

bool readItem(JsonScanner &in, Texts &texts, Sprint *s)
{
    if (!in.beginObject())
        return false;
    quint32 seen = 0;
    QByteArrayView name;
    for (;;) {
        const Next n = in.nextMember(&name);
        if (n == Next::end)
            break;
        if (n == Next::error)
            return false;
        const Field field = fieldNamed(name);
        if (field == Field::other) {
            if (!in.skipValue())
                return false;
            continue;
        }
        // A repeated member, or one the client alone writes: not the usual form.
        if (field == Field::clientOnly || (seen & bit(field)))
            return false;
        seen |= bit(field);
        bool ok = false;
        switch (field) {
        case Field::id: {
            // Each item's own: not worth keeping for others.
            JsonScanner::RawText raw;
            ok = in.readRawText(&raw) && JsonScanner::text(raw, &s->id);
            break;
        }
        case Field::title: ok = texts.read(in, &s->title); break;
        case Field::description: ok = texts.readOptional(in, &s->description); break;
        case Field::project_id: ok = texts.readOptional(in, &s->project_id); break;
        case Field::time: {
            double time = 0;
            ok = in.readNumber(&time);
            s->time = static_cast<float>(time);
            break;
        }
        case Field::start_date: ok = texts.read(in, &s->start_date); break;
        case Field::start_hour: ok = texts.readOptional(in, &s->start_hour); break;
        case Field::end_date: ok = texts.read(in, &s->end_date); break;
        case Field::end_hour: ok = texts.readOptional(in, &s->end_hour); break;
        case Field::assigned_people: ok = texts.read(in, &s->assigned_people); break;
        case Field::project_rate_card_id: ok = texts.readOptional(in, &s->project_rate_card_id); break;
        case Field::last_update: ok = texts.read(in, &s->last_update); break;
        case Field::tags: ok = texts.readOptional(in, &s->tags); break;
        case Field::proposal_id: ok = texts.readOptional(in, &s->proposal_id); break;
        case Field::clientOnly:
        case Field::other: break;
        }
        if (!ok)
            return false;
    }
    return (seen & requiredFields) == requiredFields;
}

bool readData(JsonScanner &in, Texts &texts, QList<Sprint> *items)
{
    if (!in.beginObject())
        return false;
    bool found = false;
    QByteArrayView name;
    for (;;) {
        const Next n = in.nextMember(&name);
        if (n == Next::end)
            return found;
        if (n == Next::error)
            return false;
        if (name != "Sprint") {
            if (!in.skipValue())
                return false;
            continue;
        }
        if (found || !in.beginArray())
            return false;
        found = true;
        for (;;) {
            const Next e = in.nextElement();
            if (e == Next::end)
                break;
            if (e == Next::error || !readItem(in, texts, &items->emplace_back()))
                return false;
        }
    }
}

} // namespace

namespace WeekAnswer {

std::optional<SprintSearchResponse> read(QByteArrayView answer)
{
    JsonScanner in(answer);
    Texts texts;
    SprintSearchResponse r;
    bool data = false;
    bool success = false;
    if (!in.beginObject())
        return std::nullopt;
    QByteArrayView name;
    for (;;) {
        const Next n = in.nextMember(&name);
        if (n == Next::end)
            break;
        if (n == Next::error)
            return std::nullopt;
        if (name == "data") {
            if (data || !readData(in, texts, &r.sprints))
                return std::nullopt;
            data = true;
        } else if (name == "success") {
            if (success || !in.readBool(&r.success))
                return std::nullopt;
            success = true;
        } else if (!in.skipValue()) {
            return std::nullopt;
        }
    }
    if (!data || !success || !in.atEnd())
        return std::nullopt;
    return r;
}

} // namespace WeekAnswer

SprintSearchResponse SprintSearchResponse::fromBytes(const QByteArray &answer)
{
    if (std::optional<SprintSearchResponse> r = WeekAnswer::read(answer))
        return std::move(*r);
    return fromJson(Json::parseObject(answer));
}
