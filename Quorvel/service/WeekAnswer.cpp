/*
 * Decodes the week item answer straight from its bytes with a scanner, without building a JSON
 * document, and shares the QString of every unescaped text that repeats across items. The reader
 * accepts only the usual form: one "data" holding one "Sprint" array, one "success", every
 * required item member present once, and no client-only member. Anything else makes it give
 * nothing, and fromBytes then falls back to the full JSON decoding.
 */
#include "service/WeekAnswer.h"

#include "platform/Json.h"
#include "platform/JsonScanner.h"
#include "platform/TextHash.h"

#include <QHash>

namespace {

// A text as the answer writes it, between its quotes.
struct Written {
    // Points into the answer's bytes, so a Texts table must not outlive the answer it reads.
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
        // Escaped texts are decoded each time and not shared, so the key is always the same bytes
        // as the text.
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
        // A JSON null empties the optional; any other value must be a text.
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
    // Every field is one bit of a 32-bit mask, so this enum must stay within 32 values.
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
    // Exact, byte-for-byte comparison of the member name; a name not listed is skipped by the
    // caller.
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

// The members an item cannot be built without; an item missing one fails the whole fast read.
constexpr quint32 requiredFields = bit(Field::id) | bit(Field::title) | bit(Field::time) | bit(Field::start_date)
    | bit(Field::end_date) | bit(Field::assigned_people) | bit(Field::last_update);

bool readItem(JsonScanner &in, Texts &texts, Sprint *s)
{
    quint32 seen = 0;
    const bool read = in.readObject([&](QByteArrayView name) {
        const Field field = fieldNamed(name);
        if (field == Field::other)
            return in.skipValue();
        // A repeated member, or one the client alone writes: not the usual form.
        if (field == Field::clientOnly || (seen & bit(field)))
            return false;
        seen |= bit(field);
        switch (field) {
        case Field::id: {
            // Each item's own: not worth keeping for others.
            JsonScanner::RawText raw;
            // Read without the shared table: every item has its own id, so keeping it would only
            // grow the table.
            return in.readRawText(&raw) && JsonScanner::text(raw, &s->id);
        }
        case Field::title: return texts.read(in, &s->title);
        case Field::description: return texts.readOptional(in, &s->description);
        case Field::project_id: return texts.readOptional(in, &s->project_id);
        case Field::time: {
            double time = 0;
            const bool ok = in.readNumber(&time);
            // Assigned before checking the result; on failure the object read stops and the whole
            // answer is discarded.
            s->time = static_cast<float>(time);
            return ok;
        }
        case Field::start_date: return texts.read(in, &s->start_date);
        case Field::start_hour: return texts.readOptional(in, &s->start_hour);
        case Field::end_date: return texts.read(in, &s->end_date);
        case Field::end_hour: return texts.readOptional(in, &s->end_hour);
        case Field::assigned_people: return texts.read(in, &s->assigned_people);
        case Field::project_rate_card_id: return texts.readOptional(in, &s->project_rate_card_id);
        case Field::last_update: return texts.read(in, &s->last_update);
        case Field::tags: return texts.readOptional(in, &s->tags);
        case Field::proposal_id: return texts.readOptional(in, &s->proposal_id);
        case Field::clientOnly:
        case Field::other: break;
        }
        // Only reached for clientOnly and other, which are returned from earlier.
        return false;
    });
    return read && (seen & requiredFields) == requiredFields;
}

bool readData(JsonScanner &in, Texts &texts, QList<Sprint> *items)
{
    bool found = false;
    const bool read = in.readObject([&](QByteArrayView name) {
        if (name != "Sprint")
            return in.skipValue();
        // A second "Sprint" member makes the answer unusual and fails the read.
        if (found)
            return false;
        found = true;
        // The item is appended before it is read; when reading fails, the whole result is thrown
        // away, so no half-filled item is kept.
        return in.readArray([&] { return readItem(in, texts, &items->emplace_back()); });
    });
    return read && found;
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
    // Members other than "data" and "success" are skipped in any order; each of the two must
    // appear exactly once.
    const bool read = in.readObject([&](QByteArrayView name) {
        if (name == "data") {
            if (data)
                return false;
            data = true;
            return readData(in, texts, &r.sprints);
        }
        if (name == "success") {
            if (success)
                return false;
            success = true;
            return in.readBool(&r.success);
        }
        return in.skipValue();
    });
    // Trailing bytes after the top-level object also send the answer to the full decoding.
    if (!read || !data || !success || !in.atEnd())
        return std::nullopt;
    return r;
}

} // namespace WeekAnswer

SprintSearchResponse SprintSearchResponse::fromBytes(const QByteArray &answer)
{
    // The fast path answers the usual form; anything it refuses is parsed again in full, which
    // gives the decoded answer or throws.
    if (std::optional<SprintSearchResponse> r = WeekAnswer::read(answer))
        return std::move(*r);
    return fromJson(Json::parseObject(answer));
}
