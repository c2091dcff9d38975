#pragma once

#include "meetings/Visio.h"

#include <QAbstractButton>

// One meeting of today's sheet: a flat button with two lines, the hours in a
// small font above the item's title, on a blue background while the meeting
// is running or about to start. The highlight is worked out each time the row
// is painted, against Clock::now().
class VisioRow : public QAbstractButton
{
    Q_OBJECT

public:
    explicit VisioRow(Visio visio, QWidget *parent = nullptr);

    const Visio &visio() const { return m_visio; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QFont hoursFont() const;

    Visio m_visio;
};
