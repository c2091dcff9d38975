#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// One modal question put to the user.
struct AlertRequest
{
    QString title;       // the headline
    QString message;     // the explanatory text under it
    QStringList buttons; // in display order; the last one also answers Escape
    QSize size;          // size the caller asks for the window, empty for the natural size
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

    static QCoro::Task<int> ask(QString title, QString message, QStringList buttons,
                                QSize size = {});

    // nullptr restores the message-box presenter. The caller keeps ownership.
    static void setPresenter(AlertPresenter *presenter);
    static AlertPresenter *presenter();

    // The window the alerts are modal to; the active window when unset.
    static void setParentWindow(QWidget *window);
    static QWidget *parentWindow();
};
