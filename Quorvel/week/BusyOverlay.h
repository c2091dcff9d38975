#pragma once

#include <QTimer>
#include <QWidget>

// Covers the week while it is being reloaded: a veil over the headings and the
// grid with a turning indicator in the middle. It takes every mouse press and
// wheel turn aimed at what it covers, so nothing is changed in a week that is
// about to be replaced.
class BusyOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit BusyOverlay(QWidget *parent);

    // Shown and raised over the parent while `busy`; hidden otherwise.
    void setBusy(bool busy);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QTimer m_spin;
    int m_step = 0;
};
