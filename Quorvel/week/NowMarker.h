#pragma once

#include <QPointF>
#include <QWidget>

// The red marker of the present time: a triangle at the left edge of today's
// column and a 2-point line across it. It lets the mouse through.
class NowMarker : public QWidget
{
    Q_OBJECT

public:
    explicit NowMarker(QWidget *parent);
    // Centred on `point`, `width` wide.
    void place(QPointF point, double width);
    QPointF point() const { return m_point; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointF m_point;
};
