#include "ScriptedAlerts.h"

#include <QCoroTimer>

#include <chrono>

ScriptedAlerts::ScriptedAlerts()
{
    Alerts::setPresenter(this);
}

ScriptedAlerts::~ScriptedAlerts()
{
    if (Alerts::presenter() == this)
        Alerts::setPresenter(nullptr);
}

void ScriptedAlerts::answer(int index)
{
    m_script.append(index);
}

void ScriptedAlerts::answer(const QString &buttonTitle)
{
    m_script.append(buttonTitle);
}

QStringList ScriptedAlerts::titles() const
{
    QStringList result;
    for (const AlertRequest &request : m_shown)
        result.append(request.title);
    return result;
}

QCoro::Task<int> ScriptedAlerts::present(AlertRequest request)
{
    m_shown.append(request);

    int index = -1;
    if (m_script.isEmpty()) {
        m_unexpected.append(QStringLiteral("no answer scripted for \"%1\"").arg(request.title));
    } else {
        const QVariant next = m_script.takeFirst();
        if (next.typeId() == QMetaType::Int) {
            index = next.toInt();
            if (index < 0 || index >= request.buttons.size()) {
                m_unexpected.append(QStringLiteral("\"%1\" has no button %2").arg(request.title).arg(index));
                index = -1;
            }
        } else {
            index = int(request.buttons.indexOf(next.toString()));
            if (index < 0)
                m_unexpected.append(QStringLiteral("\"%1\" has no button \"%2\" (buttons: %3)")
                                        .arg(request.title, next.toString(),
                                             request.buttons.join(QStringLiteral(", "))));
        }
    }

    // A real alert answers from a later turn of the event loop; so does this one,
    // so that a caller which forgets to wait for the answer is caught.
    // Nothing of this object is touched once it has: it may be gone by then.
    const std::shared_ptr<qsizetype> answered = m_answered;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Counted before the asker resumes, which it does within this turn.
    ++*answered;
    co_return index;
}
