/*
 * Wraps every event delivery. Once an update request or paint has been delivered, it stamps its
 * end on the relay's clock and counts it. When a message box is shown, it clicks each of its
 * buttons labelled "Seul".
 */
#include "BenchApp.h"

#include "DelayRelay.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

double BenchApp::nowMs()
{
    // Nanoseconds to milliseconds, so paint times compare directly with the relay's marks.
    return double(DelayRelay::monotonicNs()) / 1e6;
}

bool BenchApp::notify(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Taken before the event is delivered: the receiver may be gone after it.
    const QPointer<QMessageBox> question = type == QEvent::Show ? qobject_cast<QMessageBox *>(receiver) : nullptr;
    const bool result = QApplication::notify(receiver, event);
    if (type == QEvent::UpdateRequest || type == QEvent::Paint) {
        lastPaintEnd = nowMs();
        ++paints;
    } else if (question) {
        for (QAbstractButton *button : question->buttons()) {
            if (button->text() == QLatin1String("Seul")) {
                ++questions;
                // Queued, so the click runs from the event loop after the show event has returned.
                QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            }
        }
    }
    return result;
}
