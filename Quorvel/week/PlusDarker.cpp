#include "week/PlusDarker.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PlusDarker {

QColor inverted(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return QColor(255 - rgb.red(), 255 - rgb.green(), 255 - rgb.blue(), rgb.alpha());
}

void fillInverted(QPainter &painter, const QPainterPath &shape, const QBrush &invertedBrush, qreal opacity)
{
    const QRect bounds = shape.boundingRect().toAlignedRect();
    if (bounds.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(bounds, Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(opacity);
    painter.fillPath(shape, invertedBrush);
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(bounds, Qt::white);
    painter.restore();
}

void fill(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal opacity)
{
    fillInverted(painter, shape, QBrush(inverted(color)), opacity);
}

namespace {
// Rows per fill: below the painter's threshold (96 rows of one span each) for
// handing a fill to threads.
constexpr int bandRows = 90;
} // namespace

void fillInBands(QPainter &painter, const QRect &rect, const QBrush &brush)
{
    for (int y = rect.top(); y <= rect.bottom(); y += bandRows)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(bandRows, rect.bottom() + 1 - y)), brush);
}

void fillInBands(QPainter &painter, const QRect &rect, const QColor &color)
{
    for (int y = rect.top(); y <= rect.bottom(); y += bandRows)
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(bandRows, rect.bottom() + 1 - y)), color);
}

int cornerInset(int radius, int row)
{
    if (row < 0 || row >= radius)
        return 0;
    const double dy = radius - row - 0.5;
    const double dx = std::sqrt(std::max(0.0, double(radius) * radius - dy * dy));
    return int(std::lround(radius - dx));
}

namespace {
bool coverRowsDirectly(QPainter &painter, const QRect &rect, int radius, const QBrush &brush, int fromRow, int toRow);
} // namespace

void fillRoundedRows(QPainter &painter, const QRect &rect, int radius, const QBrush &brush, int fromRow, int toRow)
{
    if (coverRowsDirectly(painter, rect, radius, brush, fromRow, toRow))
        return;
    const int height = rect.height();
    const int r = std::max(0, std::min({radius, rect.width() / 2, height / 2}));
    const auto insetAt = [r, height](int row) { return cornerInset(r, std::min(row, height - 1 - row)); };
    int row = std::max(0, fromRow);
    toRow = std::min(height, toRow);
    while (row < toRow) {
        // Rows cut alike go in one rectangle, of a band at most.
        const int inset = insetAt(row);
        int end = row + 1;
        while (end < toRow && end - row < bandRows && insetAt(end) == inset)
            ++end;
        if (rect.width() > 2 * inset)
            painter.fillRect(QRect(rect.left() + inset, rect.top() + row, rect.width() - 2 * inset, end - row), brush);
        row = end;
    }
}

namespace {

// Where a painter's drawing lands, when the blend can write it itself: a
// 32-bit image of the raster engine, the painter's coordinates shifted by
// whole pixels from it and no clip of the painter's own. `clip` is what the
// painting may touch (the system clip, a paint event's region), in the
// image's coordinates.
struct Target {
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    QImage::Format format = QImage::Format_RGB32;
    QRect bounds;
    QPoint offset;
    QRegion clip;
};

// How many pixels each row of a rectangle with rounded corners is cut by at
// both ends (the radius held to what the rectangle can take).
class Corners
{
public:
    Corners(const QRect &shape, int radius)
        : m_height(shape.height())
        , m_radius(std::max(0, std::min({radius, shape.width() / 2, shape.height() / 2})))
    {
        for (int row = 0; row < std::min<int>(m_radius, int(m_insets.size())); ++row)
            m_insets[size_t(row)] = cornerInset(m_radius, row);
    }

    // Row `row` counted from the top.
    int inset(int row) const
    {
        const int edge = std::min(row, m_height - 1 - row);
        if (edge >= m_radius)
            return 0;
        return edge < int(m_insets.size()) ? m_insets[size_t(edge)] : cornerInset(m_radius, edge);
    }

private:
    int m_height;
    int m_radius;
    std::array<int, 16> m_insets{};
};

std::optional<Target> directTarget(QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping())
        return std::nullopt;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    const auto *image = static_cast<const QImage *>(device);
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::round(transform.dx())
        || transform.dy() != std::round(transform.dy()))
        return std::nullopt;
    Target target;
    // The painter writes these very bytes: no copy is made of them.
    target.bits = const_cast<uchar *>(image->constBits());
    target.bytesPerLine = image->bytesPerLine();
    target.format = image->format();
    target.bounds = image->rect();
    target.offset = QPoint(int(transform.dx()), int(transform.dy()));
    target.clip = engine->systemClip();
    if (target.clip.isEmpty())
        target.clip = target.bounds;
    return target;
}

// The inverted source colours, when the blend can read them itself: an
// opaque plain colour or a line of diagonals. Pixels are premultiplied. (The
// painter premultiplies a translucent plain colour from its 16-bit channels,
// which an 8-bit pixel does not always round alike: such a colour is left to
// the painter.)
struct Source {
    enum class Kind { plain, diagonals };
    Kind kind = Kind::plain;
    quint32 plain = 0;
    QList<QRgb> line;
    QPoint origin; // where the line's (0, 0) lies, in the image
};

std::optional<Source> directSource(const QBrush &brush)
{
    if (brush.style() != Qt::SolidPattern || brush.color().rgba64().alpha() != 0xffff)
        return std::nullopt;
    Source source;
    source.plain = brush.color().rgba();
    return source;
}

#if !defined(__SSE2__)
// max(0, d − s) on every colour channel and min(255, d + s) on the alpha: the
// three passes (inversion of the colour channels, saturating addition,
// inversion) in one, for an opacity of 1. Below an opaque pixel the result is
// opaque.
quint32 darkened(quint32 d, quint32 s)
{
    quint32 out = std::min<quint32>(255, (d >> 24) + (s >> 24)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const quint32 a = (d >> shift) & 0xff;
        const quint32 b = (s >> shift) & 0xff;
        out |= (a > b ? a - b : 0) << shift;
    }
    return out;
}
#endif

// `count` pixels darkened by a row of source pixels (`step` 1) or by one
// source pixel (`step` 0).
void darkenSpan(quint32 *destination, const quint32 *source, int step, int count)
{
#if defined(__SSE2__)
    // Four pixels at a time, then two, then one: a saturating subtraction of
    // the colour bytes, a saturating addition of the alpha bytes.
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    const auto darken = [&alpha](__m128i d, __m128i s) {
        return _mm_or_si128(_mm_andnot_si128(alpha, _mm_subs_epu8(d, s)), _mm_and_si128(alpha, _mm_adds_epu8(d, s)));
    };
    const __m128i plain = _mm_set1_epi32(int(*source));
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = step ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i)) : plain;
        auto *d = reinterpret_cast<__m128i *>(destination + i);
        _mm_storeu_si128(d, darken(_mm_loadu_si128(d), s));
    }
    if (i + 2 <= count) {
        const __m128i s = step ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(source + i)) : plain;
        auto *d = reinterpret_cast<__m128i *>(destination + i);
        _mm_storel_epi64(d, darken(_mm_loadl_epi64(d), s));
        i += 2;
    }
    if (i < count) {
        const __m128i s = _mm_cvtsi32_si128(int(source[i * step]));
        const __m128i d = _mm_cvtsi32_si128(int(destination[i]));
        destination[i] = quint32(_mm_cvtsi128_si32(darken(d, s)));
    }
#else
    for (int i = 0; i < count; ++i)
        destination[i] = darkened(destination[i], source[i * step]);
#endif
}

int wrapped(int value, int period)
{
    return (value % period + period) % period;
}

// Walks the rows of an area of the image from its top, keeping where the
// source stands at the area's left edge: one step further along the line of
// diagonals each row.
class Rows
{
public:
    Rows(const Target &target, const Source &source, const QRect &area)
        : m_target(target)
        , m_source(source)
        , m_left(area.left())
        , m_y(area.top())
    {
        switch (source.kind) {
        case Source::Kind::plain:
            break;
        case Source::Kind::diagonals:
            m_period = int(source.line.size());
            m_at = wrapped(area.left() - source.origin.x() + area.top() - source.origin.y(), m_period);
            break;
        }
    }

    // Darkens the current row from x0 to x1 excluded (x0 at or right of the
    // area's left edge).
    void darken(int x0, int x1) const
    {
        auto *row = reinterpret_cast<quint32 *>(m_target.bits + qsizetype(m_y) * m_target.bytesPerLine);
        if (m_source.kind == Source::Kind::plain) {
            darkenSpan(row + x0, &m_source.plain, 0, x1 - x0);
            return;
        }
        const quint32 *source = m_source.line.constData();
        int at = m_at + (x0 - m_left);
        if (at >= m_period)
            at = wrapped(at, m_period);
        for (int x = x0; x < x1;) {
            const int count = std::min(x1 - x, m_period - at);
            darkenSpan(row + x, source + at, 1, count);
            x += count;
            at = 0;
        }
    }

    void next()
    {
        ++m_y;
        if (m_source.kind == Source::Kind::diagonals && ++m_at == m_period)
            m_at = 0;
    }

private:
    const Target &m_target;
    const Source &m_source;
    int m_left;
    int m_y;
    int m_period = 1;
    int m_at = 0; // the source pixel at the area's left edge
};

// The rounded rectangle written straight into the image, from the source
// `source` gives for the target; false when the painter or the source is not
// one the blend can write itself.
template<typename SourceFor>
bool darkenDirectly(QPainter &painter, const QRect &rect, int radius, SourceFor sourceFor)
{
    const std::optional<Target> target = directTarget(painter);
    if (!target)
        return false;
    const std::optional<Source> source = sourceFor(*target);
    if (!source)
        return false;
    const QRect shape = rect.translated(target->offset);
    const Corners corners(shape, radius);
    for (const QRect &allowed : target->clip) {
        const QRect area = allowed.intersected(target->bounds).intersected(shape);
        if (area.isEmpty())
            continue;
        Rows rows(*target, *source, area);
        for (int y = area.top(); y <= area.bottom(); ++y, rows.next()) {
            const int inset = corners.inset(y - shape.top());
            const int x0 = std::max(area.left(), shape.left() + inset);
            const int x1 = std::min(area.right() + 1, shape.right() + 1 - inset);
            if (x0 < x1)
                rows.darken(x0, x1);
        }
    }
    return true;
}

// Source-over of one colour, channel by channel, as the painter computes it:
// each channel of the result depends on that channel below alone, so the
// painter's own results for the 256 values of a channel, read once from an
// image it painted, give every pixel's.
class Cover
{
public:
    static const Cover &of(const QColor &color, QImage::Format format)
    {
        static QList<std::pair<std::pair<quint64, int>, Cover>> recent;
        const std::pair<quint64, int> key{quint64(color.rgba64()), int(format)};
        for (const auto &known : std::as_const(recent)) {
            if (known.first == key)
                return known.second;
        }
        constexpr qsizetype kept = 8;
        if (recent.size() == kept)
            recent.removeFirst();
        recent.append({key, Cover(color, format)});
        return recent.constLast().second;
    }

    quint32 operator()(quint32 d) const
    {
        return quint32(m_channel[0][d & 0xff]) | quint32(m_channel[1][(d >> 8) & 0xff]) << 8
            | quint32(m_channel[2][(d >> 16) & 0xff]) << 16 | quint32(m_channel[3][d >> 24]) << 24;
    }

private:
    Cover(const QColor &color, QImage::Format format)
    {
        // Pixel v holds v in every channel (a valid premultiplied pixel).
        QImage probe(256, 1, format);
        auto *line = reinterpret_cast<quint32 *>(probe.scanLine(0));
        for (quint32 v = 0; v < 256; ++v)
            line[v] = v * 0x01010101u | (format == QImage::Format_RGB32 ? 0xff000000u : 0);
        {
            QPainter p(&probe);
            p.fillRect(probe.rect(), QBrush(color));
        }
        const auto *painted = reinterpret_cast<const quint32 *>(probe.constScanLine(0));
        for (int v = 0; v < 256; ++v) {
            for (int c = 0; c < 4; ++c)
                m_channel[size_t(c)][size_t(v)] = uchar(painted[v] >> (8 * c));
        }
    }

    std::array<std::array<uchar, 256>, 4> m_channel{};
};

// Where rows of `brush` may be written straight into the painter's image.
std::optional<Target> coverTarget(QPainter &painter, const QBrush &brush)
{
    if (brush.style() != Qt::SolidPattern || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.opacity() != 1.0)
        return std::nullopt;
    return directTarget(painter);
}

bool coverRowsDirectly(QPainter &painter, const QRect &rect, int radius, const QBrush &brush, int fromRow, int toRow)
{
    const std::optional<Target> target = coverTarget(painter, brush);
    if (!target)
        return false;
    const Cover &cover = Cover::of(brush.color(), target->format);
    const QRect shape = rect.translated(target->offset);
    const Corners corners(shape, radius);
    const QRect rows(shape.left(), shape.top() + std::max(0, fromRow), shape.width(),
                     std::min(shape.height(), toRow) - std::max(0, fromRow));
    for (const QRect &allowed : target->clip) {
        const QRect area = allowed.intersected(target->bounds).intersected(rows);
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const int inset = corners.inset(y - shape.top());
            const int x0 = std::max(area.left(), shape.left() + inset);
            const int x1 = std::min(area.right() + 1, shape.right() + 1 - inset);
            auto *row = reinterpret_cast<quint32 *>(target->bits + qsizetype(y) * target->bytesPerLine);
            for (int x = x0; x < x1; ++x)
                row[x] = cover(row[x]);
        }
    }
    return true;
}

// The three composition passes, made by the painter.
void darkenInPasses(QPainter &painter, const QRect &rect, int radius, const QBrush &invertedBrush, qreal opacity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    fillInBands(painter, rect, QColor(Qt::white));
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setOpacity(opacity);
    fillRoundedRows(painter, rect, radius, invertedBrush, 0, rect.height());
    painter.setOpacity(1.0);
    painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    fillInBands(painter, rect, QColor(Qt::white));
    painter.restore();
}

} // namespace

void fillRoundedRect(QPainter &painter, const QRect &rect, int radius, const QBrush &invertedBrush, qreal opacity)
{
    if (rect.isEmpty())
        return;
    const auto source = [&invertedBrush](const Target &) { return directSource(invertedBrush); };
    if (opacity == 1.0 && darkenDirectly(painter, rect, radius, source))
        return;
    darkenInPasses(painter, rect, radius, invertedBrush, opacity);
}

bool writesDirectly(QPainter &painter, const QBrush &invertedBrush)
{
    const std::optional<Target> target = directTarget(painter);
    return target && directSource(invertedBrush);
}

bool coversDirectly(QPainter &painter, const QBrush &brush)
{
    return coverTarget(painter, brush).has_value();
}

QImage diagonalTile(const QList<QRgb> &line)
{
    // A few lines are in use at once (one per list of people of the shown
    // blocks that the painter draws itself); the tiles are large.
    static QList<std::pair<QList<QRgb>, QImage>> recent;
    for (qsizetype i = 0; i < recent.size(); ++i) {
        if (recent.at(i).first == line) {
            recent.move(i, 0);
            return recent.constFirst().second;
        }
    }
    const int period = std::max<int>(1, int(line.size()));
    QImage tile(period, period, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < period; ++y) {
        // Row y is the line moved left by y pixels.
        auto *row = reinterpret_cast<QRgb *>(tile.scanLine(y));
        for (int x = 0; x < period; ++x)
            row[x] = line.isEmpty() ? 0 : line.at((x + y) % period);
    }
    constexpr qsizetype kept = 16;
    recent.prepend({line, tile});
    if (recent.size() > kept)
        recent.removeLast();
    return tile;
}

void fillRoundedRect(QPainter &painter, const QRect &rect, int radius, const Diagonals &inverted, qreal opacity)
{
    if (rect.isEmpty() || inverted.line.isEmpty())
        return;
    const auto source = [&inverted](const Target &target) {
        Source s;
        s.kind = Source::Kind::diagonals;
        s.line = inverted.line;
        s.origin = inverted.origin + target.offset;
        return std::optional<Source>(s);
    };
    if (opacity == 1.0 && darkenDirectly(painter, rect, radius, source))
        return;
    QBrush brush(diagonalTile(inverted.line));
    brush.setTransform(QTransform::fromTranslate(inverted.origin.x(), inverted.origin.y()));
    darkenInPasses(painter, rect, radius, brush, opacity);
}

bool writesDirectly(QPainter &painter, const Diagonals &inverted)
{
    return !inverted.line.isEmpty() && directTarget(painter).has_value();
}

int channel(int destination, int source, qreal alpha)
{
    const double d = destination / 255.0;
    const double s = source / 255.0;
    return int(std::lround(std::max(0.0, d - alpha * (1.0 - s)) * 255.0));
}

} // namespace PlusDarker
