#pragma once

#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstring>

// A hash of texts for the tables the client fills from a week's items, many
// thousand look-ups per week shown (the items by id, the merge keys of their
// copies, the texts a decoded answer shares).
//
// Qt hashes a text with a seed, as QHash does, on the processor's AES
// instructions, which some virtual machines run two orders of magnitude
// slower than plain arithmetic (over 100 ns a short text). This one is plain
// multiplication over 8 bytes at a time, the table's seed and the length
// mixed in, with a final mix that spreads every input bit over the result.
namespace TextHash {

inline quint64 finalMix(quint64 h) noexcept
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

inline size_t ofBytes(const void *data, size_t size, size_t seed) noexcept
{
    constexpr quint64 k = 0x9e3779b97f4a7c15ULL;
    const auto *p = static_cast<const uchar *>(data);
    quint64 h = quint64(seed) ^ (quint64(size) * k);
    for (; size >= 8; size -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = (h ^ (word * k)) * k;
        h ^= h >> 29;
    }
    if (size >= 4) {
        // The first and the last four bytes, which may overlap.
        quint32 first;
        quint32 last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + size - 4, 4);
        h = (h ^ ((quint64(first) << 32 | last) * k)) * k;
    } else if (size > 0) {
        const quint64 word = quint64(p[0]) << 16 | quint64(p[size / 2]) << 8 | p[size - 1];
        h = (h ^ (word * k)) * k;
    }
    return size_t(finalMix(h));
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
