#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// What a button of a question does; it decides which keys answer it.
enum class AlertRole {
    plain,       // an ordinary choice
    cancel,      // leaves everything as it was; answers Escape
    destructive, // deletes, discards, relaunches or signs out: never answers Return
};

// One button of a question, as the caller declares it:
//   AlertButton{.text = u"Annuler"_s, .role = AlertRole::cancel, .isDefault = true}
struct AlertButton
{
    QString text;
    AlertRole role = AlertRole::plain;
    bool isDefault = false; // answers Return (ignored on a destructive button)
};

// One modal question put to the user.
struct AlertRequest
{
    QString title;       // the headline
    QString message;     // the explanatory text under it
    QStringList buttons; // the buttons' texts, in display order
    QSize size;          // size the caller asks for the window, empty for the natural size
    QList<AlertRole> roles; // the role of each button, in the same order
    int defaultButton = -1; // the index answering Return, never a destructive button; -1: none
    int cancelButton = -1;  // the index answering Escape; -1: Escape answers nothing

    // From the caller's declaration: the cancel button is the first one with
    // the cancel role; the default is the one declared so, unless it is
    // destructive, in which case the cancel button stands in for it.
    static AlertRequest question(QString title, QString message, const QList<AlertButton> &buttons,
                                 QSize size = {});
};

// Shows alerts and reports which button closed them. The program installs the
// message-box presenter; tests install a scripted one.
class AlertPresenter
{
public:
    virtual ~AlertPresenter();

    // The index in request.buttons of the button that closed the alert,
    // -1 when the alert went away without one.
    virtual QCoro::Task<int> present(AlertRequest request) = 0;
};

// Window-modal QMessageBox opened with open() (never exec()): the event loop
// keeps running and the caller's coroutine resumes when a button is pressed.
// Texts are always shown as plain text.
class MessageBoxPresenter : public AlertPresenter
{
public:
    QCoro::Task<int> present(AlertRequest request) override;
};

class Alerts
{
public:
    Alerts() = delete;

    // A question: the buttons in display order, each with its role; answered
    // with the index of the button that closed it, -1 when none did.
    static QCoro::Task<int> ask(QString title, QString message, QList<AlertButton> buttons,
                                QSize size = {});
    // An information alert, or a choice with nothing to lose: plain buttons,
    // the first answers Return and the last answers Escape.
    static QCoro::Task<int> ask(QString title, QString message, QStringList buttons,
                                QSize size = {});

    // nullptr restores the message-box presenter. The caller keeps ownership.
    static void setPresenter(AlertPresenter *presenter);
    static AlertPresenter *presenter();

    // The window the alerts are modal to; the active window when unset.
    static void setParentWindow(QWidget *window);
    static QWidget *parentWindow();
};
