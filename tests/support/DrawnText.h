// The text a widget actually paints: the widget is rendered onto a device
// whose paint engine keeps each run of text handed to it, with where it goes,
// and draws nothing else. What the widget's paintEvent draws is read, not
// what the widget says it shows.
//
//   const QList<DrawnLine> lines = drawnLines(row);
//   QVERIFY(lines.size() <= 3);
//
// Runs on one baseline make one line, in the order drawn. A widget that
// draws its text into an image of its own first is not seen here.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <QTextItem>
#include <QWidget>

#include <algorithm>
#include <map>

struct DrawnLine
{
    QString text;
    qreal left = 0;     // where its first run starts, in the widget's coordinates
    qreal right = 0;    // where its last run ends
    qreal top = 0;      // its baseline less the font's ascent
    qreal bottom = 0;   // its baseline plus the font's descent
};

namespace drawntext {

class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        const QPointF start = m_transform.map(at);
        const QPointF end = m_transform.map(at + QPointF(item.width(), 0));
        const qreal baseline = start.y();
        DrawnLine &line = m_lines[qRound(baseline * 8)];
        if (line.text.isEmpty()) {
            line.left = start.x();
            line.top = baseline - item.ascent();
            line.bottom = baseline + item.descent();
        }
        line.text += item.text();
        line.left = std::min(line.left, start.x());
        line.right = std::max(line.right, end.x());
        line.top = std::min(line.top, baseline - item.ascent());
        line.bottom = std::max(line.bottom, baseline + item.descent());
    }
    Type type() const override { return QPaintEngine::User; }

    QList<DrawnLine> lines() const
    {
        QList<DrawnLine> out;
        for (const auto &[key, line] : m_lines)
            out.append(line);
        return out;
    }

private:
    QTransform m_transform;
    std::map<int, DrawnLine> m_lines; // by baseline, top to bottom
};

// Of the widget's size and resolution, so that its fonts are laid out as on screen.
class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(const QWidget *widget)
        : m_widget(widget)
    {
    }
    ~RecordingDevice() override = default;

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const RecordingEngine &engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_widget->width();
        case PdmHeight:
            return m_widget->height();
        case PdmWidthMM:
            return m_widget->widthMM();
        case PdmHeightMM:
            return m_widget->heightMM();
        case PdmNumColors:
            return m_widget->colorCount();
        case PdmDepth:
            return m_widget->depth();
        case PdmDpiX:
            return m_widget->logicalDpiX();
        case PdmDpiY:
            return m_widget->logicalDpiY();
        case PdmPhysicalDpiX:
            return m_widget->physicalDpiX();
        case PdmPhysicalDpiY:
            return m_widget->physicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget *m_widget;
    mutable RecordingEngine m_engine;
};

} // namespace drawntext

// The lines of text `widget` paints (its children left out), top to bottom.
inline QList<DrawnLine> drawnLines(QWidget *widget)
{
    drawntext::RecordingDevice device(widget);
    widget->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    return device.engine().lines();
}
