#pragma once

#include "kit/PrefRules.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QCalendarWidget;
class QLabel;
class QPushButton;
class QToolButton;

// The small controls the two side panels share: section headers, switches
// and steppers.

// "DATES", "CALENDRIERS", …: a symbol and a title, 10 points above and
// below. An expandable header is a button that folds its section.
class SectionHeader : public QAbstractButton
{
    Q_OBJECT

public:
    SectionHeader(const QString &title, const QString &symbol, bool expandable = false, QWidget *parent = nullptr);

    bool isExpandable() const { return m_expandable; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
    bool m_expandable;
};

// An on/off switch with its label on the left; the label may follow the
// state ("Mutliuser: Fusionner" / "Mutliuser: Séparer").
class Switch : public QAbstractButton
{
    Q_OBJECT

public:
    using Label = std::function<QString(bool on)>;
    explicit Switch(Label label, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void syncText();
    Label m_label;
};

// A label and two buttons, − and +, that step a value by one within bounds.
// Unlike a spin box it never changes the value by itself: a value outside the
// bounds (stored by other means) is shown as it is until the user steps.
class Stepper : public QWidget
{
    Q_OBJECT

public:
    using Label = std::function<QString(double value)>;
    // `name`: the accessible name of the control ("Début").
    Stepper(const QString &name, Label label, PrefRules::StepBounds bounds, QWidget *parent = nullptr);

    double value() const { return m_value; }
    // Shows `value`; emits nothing.
    void setValue(double value);
    QLabel *label() const { return m_label; }
    QToolButton *minusButton() const { return m_minus; }
    QToolButton *plusButton() const { return m_plus; }

Q_SIGNALS:
    // A step made by the user, with the new value.
    void stepped(double value);

private:
    void step(bool up);
    void sync();

    Label m_labelText;
    PrefRules::StepBounds m_bounds;
    double m_value = 0;
    QLabel *m_label;
    QToolButton *m_minus;
    QToolButton *m_plus;
};

// The filled, accent-coloured look of the panels' main buttons.
void makeProminent(QPushButton *button);

// One segment of a segmented picker (`index` of `count` side by side): the
// checked segment is filled with the accent colour.
void makeSegment(QPushButton *button, int index, int count);

// Names the month calendar's own controls that carry only an icon or nothing
// ("Mois précédent", "Mois suivant", the year field and the grid of days),
// so that screen readers can tell them apart.
void nameCalendarControls(QCalendarWidget *calendar);

// Shows a popup at `wanted` (global), moved as little as needed to stay
// inside `anchor`'s screen.
void showPopupAt(QWidget *popup, QPoint wanted, const QWidget *anchor);
