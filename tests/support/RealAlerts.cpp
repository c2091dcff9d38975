#include "RealAlerts.h"

#include "EventWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <algorithm>

namespace {

QList<QMessageBox *> visibleBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

} // namespace

RealAlerts::RealAlerts()
{
    Alerts::setPresenter(this);
}

RealAlerts::~RealAlerts()
{
    // Still the presenter meanwhile: a question asked after an answer (the
    // confirmation after a warning, the next event of a file) is shown here
    // and closed in turn.
    if (!settled()) {
        const bool ended = QTest::qWaitFor(
            [this] {
                closeOpenBoxes();
                return settled();
            },
            settleTimeoutMs);
        if (!ended) {
            const auto running = std::count_if(m_tasksEnded.begin(), m_tasksEnded.end(),
                                               [](const std::function<bool()> &ended) { return !ended(); });
            qFatal("RealAlerts: %lld of %lld questions answered and %lld tasks started here still running "
                   "%d ms after the test function returned; going on would run them into destroyed objects",
                   qlonglong(m_record->answers.size()), qlonglong(m_record->shown.size()), qlonglong(running),
                   settleTimeoutMs);
        }
    }
    if (Alerts::presenter() == this)
        Alerts::setPresenter(nullptr);
}

bool RealAlerts::settled() const
{
    const auto taskEnded = [](const std::function<bool()> &ended) { return ended(); };
    return m_record->answers.size() == m_record->shown.size() && visibleBoxes().isEmpty()
           && std::all_of(m_tasksEnded.begin(), m_tasksEnded.end(), taskEnded);
}

void RealAlerts::closeOpenBoxes()
{
    const QList<QMessageBox *> boxes = visibleBoxes();
    for (const QPointer<QMessageBox> box : boxes) {
        // Answering one box can close or delete another.
        if (!box || !box->isVisible())
            continue;
        if (QAbstractButton *escape = box->escapeButton())
            escape->click();
        else
            box->done(-1);
    }
}

QCoro::Task<int> RealAlerts::present(AlertRequest request)
{
    // Nothing of `this` is touched once the box is open: it may be gone by
    // the time the box is answered.
    const std::shared_ptr<Record> record = m_record;
    record->shown.append(request);
    MessageBoxPresenter boxes;
    const int answer = co_await boxes.present(std::move(request));
    record->answers.append(answer);
    co_return answer;
}

QMessageBox *RealAlerts::openBox(int timeoutMs)
{
    QMessageBox *found = nullptr;
    (void)eventwait::until(
        [&] {
            const QList<QMessageBox *> boxes = visibleBoxes();
            found = boxes.isEmpty() ? nullptr : boxes.last();
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

QString RealAlerts::press(Qt::Key key)
{
    // Answered, the box may be gone by the time the key press returns.
    const QPointer<QMessageBox> box = openBox();
    if (!box || !box->windowHandle())
        return {};
    const qsizetype before = m_record->answers.size();
    // Through the window, like a key typed by the user: the box's focus
    // widget gets it first (a focused button answers Return itself).
    QTest::keyClick(box->windowHandle(), key);
    if (box && box->isVisible())
        return {}; // the key answered nothing
    if (!eventwait::until([&] { return m_record->answers.size() > before; }))
        return {};
    return lastAnswer();
}

QString RealAlerts::lastAnswer() const
{
    const QList<int> &answers = m_record->answers;
    if (answers.isEmpty())
        return {};
    const int answer = answers.last();
    const QStringList &buttons = m_record->shown.at(answers.size() - 1).buttons;
    return answer >= 0 && answer < buttons.size() ? buttons.at(answer) : QString();
}
