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
    m_shown.append(request);
    const int answer = co_await m_boxes.present(std::move(request));
    m_answers.append(answer);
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
    const qsizetype before = m_answers.size();
    // Through the window, like a key typed by the user: the box's focus
    // widget gets it first (a focused button answers Return itself).
    QTest::keyClick(box->windowHandle(), key);
    if (box && box->isVisible())
        return {}; // the key answered nothing
    if (!QTest::qWaitFor([&] { return m_answers.size() > before; }))
        return {};
    return lastAnswer();
}

QString RealAlerts::lastAnswer() const
{
    if (m_answers.isEmpty())
        return {};
    const int answer = m_answers.last();
    const QStringList &buttons = m_shown.at(m_answers.size() - 1).buttons;
    return answer >= 0 && answer < buttons.size() ? buttons.at(answer) : QString();
}
