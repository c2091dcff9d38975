// The benchmarks' application over TLS: it times the end of every paint it
// delivers, and answers at once, as a hurried user would, any question a
// block's move asks (a shared item's "for me only or for everyone?": "Seul").
#pragma once

#include <QApplication>

class BenchApp : public QApplication
{
public:
    using QApplication::QApplication;

    // On the relay's clock (DelayRelay::monotonicNs), in milliseconds.
    static double nowMs();

    double lastPaintEnd = -1;
    int paints = 0;
    // Questions answered so far.
    int questions = 0;

    bool notify(QObject *receiver, QEvent *event) override;
};
