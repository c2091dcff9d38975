#pragma once

#include <QByteArrayView>
#include <QtEndian>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <algorithm>


// A hash of texts for the tables the client fills from a week's items, many
// thousand look-ups per week shown (the items by id, the merge keys of their
// copies, the texts a decoded answer shares).
//
// Qt hashes a text with a seed, as QHash does, on the processor's AES
// instructions, which some virtual machines run two orders of magnitude
// slower than plain arithmetic (over 100 ns a short text). These tables hold
// texts anyone who writes to the planning can choose (titles, descriptions),
// so the hash must stay keyed: with a fixed or merely multiplied-in seed,
// texts that collide for every seed can be written, and each look-up then
// walks one long chain. This is SipHash-1-3 under a key drawn once per
// process, the table's seed mixed into it: a few nanoseconds per word.
namespace TextHash {

// The process's key, drawn from the system's random source at first use.
struct Key {
    quint64 k0;
    quint64 k1;
};
Key processKey() noexcept;

inline constexpr quint64 rotl(quint64 x, int b) noexcept
{
    return (x << b) | (x >> (64 - b));
}

inline void sipRound(quint64 &v0, quint64 &v1, quint64 &v2, quint64 &v3) noexcept
{
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// SipHash-1-3 under (k0, k1), fed in pieces: the bytes of several texts
// hash as one message, with one finalisation.
class SipHasher
{
public:
    SipHasher(quint64 k0, quint64 k1) noexcept
        : v0(k0 ^ 0x736f6d6570736575ULL)
        , v1(k1 ^ 0x646f72616e646f6dULL)
        , v2(k0 ^ 0x6c7967656e657261ULL)
        , v3(k1 ^ 0x7465646279746573ULL)
    {
    }

    void add(const void *data, size_t size) noexcept
    {
        const auto *p = static_cast<const uchar *>(data);
        m_length += size;
        if (m_pending != 0) {
            // Complete the pending word first.
            const size_t take = std::min(size, size_t(8 - m_pending));
            m_word |= littleEndian(p, take) << (8 * m_pending);
            m_pending += int(take);
            p += take;
            size -= take;
            if (m_pending < 8)
                return;
            compress(m_word);
            m_word = 0;
            m_pending = 0;
        }
        for (; size >= 8; size -= 8, p += 8)
            compress(littleEndian(p, 8));
        m_word = littleEndian(p, size);
        m_pending = int(size);
    }

    quint64 result() noexcept
    {
        const quint64 last = m_word | quint64(m_length & 0xff) << 56;
        v3 ^= last;
        sipRound(v0, v1, v2, v3);
        v0 ^= last;
        v2 ^= 0xff;
        sipRound(v0, v1, v2, v3);
        sipRound(v0, v1, v2, v3);
        sipRound(v0, v1, v2, v3);
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
    void compress(quint64 m) noexcept
    {
        v3 ^= m;
        sipRound(v0, v1, v2, v3);
        v0 ^= m;
    }

    // Up to 8 bytes as the low bytes of a word, the first lowest.
    static quint64 littleEndian(const uchar *p, size_t count) noexcept
    {
        if (count == 8)
            return qFromLittleEndian<quint64>(p);
        quint64 word = 0;
        for (size_t b = 0; b < count; ++b)
            word |= quint64(p[b]) << (8 * b);
        return word;
    }

    quint64 v0, v1, v2, v3;
    quint64 m_word = 0;   // the bytes not yet making a whole word
    int m_pending = 0;    // how many
    size_t m_length = 0;  // bytes fed in all
};

// SipHash-1-3 of the bytes under (k0, k1).
inline quint64 sipHash13(const void *data, size_t size, quint64 k0, quint64 k1) noexcept
{
    SipHasher hasher(k0, k1);
    hasher.add(data, size);
    return hasher.result();
}

inline size_t ofBytes(const void *data, size_t size, size_t seed) noexcept
{
    const Key key = processKey();
    return size_t(sipHash13(data, size, key.k0 ^ quint64(seed), key.k1));
}

inline size_t of(QByteArrayView bytes, size_t seed = 0) noexcept
{
    return ofBytes(bytes.data(), size_t(bytes.size()), seed);
}

inline size_t of(QStringView text, size_t seed = 0) noexcept
{
    return ofBytes(text.data(), size_t(text.size()) * sizeof(QChar), seed);
}

} // namespace TextHash

// A text as the key of a QHash or QSet, hashed with TextHash.
struct TextKey {
    QString text;

    friend bool operator==(const TextKey &a, const TextKey &b) noexcept { return a.text == b.text; }
    friend size_t qHash(const TextKey &key, size_t seed = 0) noexcept { return TextHash::of(key.text, seed); }
};
