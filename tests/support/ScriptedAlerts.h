#pragma once

#include "platform/Alerts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// Answers alerts from a script instead of showing them, and keeps every alert
// it was asked to show. Installs itself on construction and restores the
// message-box presenter when destroyed.
//
//   ScriptedAlerts alerts;
//   alerts.answer(u"Annuler"_s);   // by button title
//   alerts.answer(0);              // or by index
//
// An alert that finds the script empty, or whose buttons lack the scripted
// title, is answered with -1 and noted in unexpected().
class ScriptedAlerts : public AlertPresenter
{
public:
    ScriptedAlerts();
    ~ScriptedAlerts() override;
    ScriptedAlerts(const ScriptedAlerts &) = delete;
    ScriptedAlerts &operator=(const ScriptedAlerts &) = delete;

    void answer(int index);
    void answer(const QString &buttonTitle);

    const QList<AlertRequest> &shown() const { return m_shown; }
    QStringList titles() const;
    const QStringList &unexpected() const { return m_unexpected; }
    qsizetype pending() const { return m_script.size(); }
    // The alerts whose answer has reached their asker. The asker goes on from
    // its question in the same turn of the event loop, so by the time a test
    // reads this after a turn, it has.
    qsizetype answered() const { return *m_answered; }

    QCoro::Task<int> present(AlertRequest request) override;

private:
    QList<QVariant> m_script;
    QList<AlertRequest> m_shown;
    QStringList m_unexpected;
    // Shared with the answers still on their way: a row may end, and take this
    // object with it, before an answer it did not wait for is delivered.
    std::shared_ptr<qsizetype> m_answered = std::make_shared<qsizetype>(0);
};
