#include "RealAlerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWindow>

RealAlerts::RealAlerts()
{
    Alerts::setPresenter(this);
}

RealAlerts::~RealAlerts()
{
    if (Alerts::presenter() == this)
        Alerts::setPresenter(nullptr);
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
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    found = box;
            }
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
    if (!QTest::qWaitFor([&] { return m_record->answers.size() > before; }))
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
