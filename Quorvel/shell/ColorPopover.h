#pragma once

#include <QColor>
#include <QFrame>

class QColorDialog;

// The colour popover of the people sidebar: "Sélectionnez une couleur" over a
// colour picker. Every colour the user picks is announced at once, with the
// colour it replaces; the popover stays open until a click outside it or
// Escape.
class ColorPopover : public QFrame
{
    Q_OBJECT

public:
    explicit ColorPopover(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Shows `color` without announcing it.
    void setColor(const QColor &color);
    QColorDialog *picker() const { return m_picker; }

    // Opens beside `anchor`, inside the screen.
    void popUp(QWidget *anchor);

Q_SIGNALS:
    void colorChanged(const QColor &previous, const QColor &current);

private:
    QColor m_color;
    QColorDialog *m_picker;
};
