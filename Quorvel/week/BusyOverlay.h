#pragma once

#include "week/WeekVeil.h"

#include <QTimer>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The veil over the week: over the headings and the grid while the week is
// being reloaded, with a turning indicator in the middle; after a failed
// reload, without the indicator, saying that the week could not be loaded,
// why, and with a "Recharger" button; or with a standing notice when no week
// can be loaded at all. It takes every mouse press and wheel turn aimed at
// what it covers, so nothing is changed in a week that is not the one shown.
class BusyOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit BusyOverlay(QWidget *parent);

    // Shown and raised over the parent unless the veil is none.
    void setVeil(const WeekVeil::Veil &veil);
    const WeekVeil::Veil &veil() const { return m_veil; }
    bool isSpinning() const { return m_spin.isActive(); }
    QPushButton *reloadButton() const { return m_reload; }
    // The lines the veil shows, top to bottom.
    QStringList lines() const;

Q_SIGNALS:
    // "Recharger" was pressed.
    void reloadRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QTimer m_spin;
    int m_step = 0;
    WeekVeil::Veil m_veil;
    QFrame *m_panel;
    QLabel *m_title;
    QLabel *m_reason;
    QLabel *m_hint;
    QPushButton *m_reload;
};
