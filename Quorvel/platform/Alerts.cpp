#include "Alerts.h"

#include "platform/DisplayText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>

#include <coroutine>
#include <memory>

AlertPresenter::~AlertPresenter() = default;

namespace {

AlertPresenter *&installedPresenter()
{
    static AlertPresenter *presenter = nullptr;
    return presenter;
}

QPointer<QWidget> &installedParent()
{
    static QPointer<QWidget> parent;
    return parent;
}

// Waits for the box to be answered, or to be destroyed with its parent window
// (which would otherwise leave the awaiting coroutine suspended for ever).
// The coroutine resumes from the event loop, never from inside the box's own
// signal emission.
class BoxAnswer
{
public:
    BoxAnswer(QMessageBox *box, QList<QAbstractButton *> buttons)
        : m_box(box), m_buttons(std::move(buttons)), m_context(std::make_unique<QObject>())
    {}

    bool await_ready() const noexcept { return m_box.isNull(); }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        m_awaiting = awaiting;
        m_finished = QObject::connect(m_box.data(), &QDialog::finished, m_context.get(), [this] {
            m_answer = int(m_buttons.indexOf(m_box->clickedButton()));
            resumeLater();
        });
        m_destroyed = QObject::connect(m_box.data(), &QObject::destroyed, m_context.get(),
                                       [this] { resumeLater(); });
    }

    int await_resume() const noexcept { return m_answer; }

private:
    void resumeLater()
    {
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
        // Resumed from the application object, not from m_context: resuming
        // ends this awaiter, and m_context with it. Should the coroutine be
        // destroyed first, `alive` expires and nothing is resumed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = std::weak_ptr<int>(m_alive), awaiting = m_awaiting] {
                if (!alive.expired())
                    awaiting.resume();
            },
            Qt::QueuedConnection);
    }

    QPointer<QMessageBox> m_box;
    QList<QAbstractButton *> m_buttons;
    std::unique_ptr<QObject> m_context;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::coroutine_handle<> m_awaiting;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
    int m_answer = -1;
};

} // namespace

QCoro::Task<int> MessageBoxPresenter::present(AlertRequest request)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || request.buttons.isEmpty())
        co_return -1;

    QWidget *parent = Alerts::parentWindow();
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setTextFormat(Qt::PlainText);
    // Titles of items and texts of calendar files: drawn in the order they are stored.
    box->setText(displayText(request.title));
    box->setInformativeText(displayText(request.message));
    // QMessageBox guesses the format of the informative text; texts that come
    // from calendar files or the service must never be read as markup.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }

    // One role for every button: the button box orders buttons by role, in a
    // way that differs between desktops, and the question's order must hold.
    // What Return and Escape answer is set here, from the request.
    QList<QAbstractButton *> buttons;
    for (const QString &text : std::as_const(request.buttons))
        buttons.append(box->addButton(text, QMessageBox::ActionRole));
    const auto at = [&buttons](int index) { return index >= 0 && index < buttons.size() ? buttons.at(index) : nullptr; };
    if (auto *preferred = qobject_cast<QPushButton *>(at(request.defaultButton))) {
        box->setDefaultButton(preferred); // also takes the focus, so Return on it answers it
    } else {
        // No button answers Return: a dialog would otherwise make the first one
        // the default.
        for (QAbstractButton *button : std::as_const(buttons)) {
            if (auto *push = qobject_cast<QPushButton *>(button))
                push->setAutoDefault(false);
        }
    }
    box->setEscapeButton(at(request.cancelButton));
    if (request.size.isValid())
        box->resize(request.size);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();

    const QPointer<QMessageBox> guard(box);
    const int answer = co_await BoxAnswer(box, buttons);
    if (guard)
        guard->deleteLater();
    co_return answer;
}

AlertRequest AlertRequest::question(QString title, QString message, const QList<AlertButton> &buttons, QSize size)
{
    AlertRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.size = size;
    int declaredDefault = -1;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const AlertButton &button = buttons.at(i);
        request.buttons.append(button.text);
        request.roles.append(button.role);
        if (button.role == AlertRole::cancel && request.cancelButton < 0)
            request.cancelButton = int(i);
        if (button.isDefault && declaredDefault < 0)
            declaredDefault = int(i);
    }
    const bool destructive = declaredDefault >= 0 && buttons.at(declaredDefault).role == AlertRole::destructive;
    request.defaultButton = destructive ? request.cancelButton : declaredDefault;
    return request;
}

QCoro::Task<int> Alerts::ask(QString title, QString message, QList<AlertButton> buttons, QSize size)
{
    // Built as a named object: g++ 12 mishandles an aggregate temporary passed
    // straight to a coroutine inside co_await (it ends up destroyed twice).
    AlertRequest request = AlertRequest::question(std::move(title), std::move(message), buttons, size);
    AlertPresenter *shown = presenter();
    const int answer = co_await shown->present(std::move(request));
    co_return answer;
}

QCoro::Task<int> Alerts::ask(QString title, QString message, QStringList buttons, QSize size)
{
    QList<AlertButton> plain;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i == buttons.size() - 1;
        plain.append(AlertButton{buttons.at(i), last ? AlertRole::cancel : AlertRole::plain, i == 0});
    }
    return ask(std::move(title), std::move(message), std::move(plain), size);
}

void Alerts::setPresenter(AlertPresenter *presenter)
{
    installedPresenter() = presenter;
}

AlertPresenter *Alerts::presenter()
{
    if (AlertPresenter *installed = installedPresenter())
        return installed;
    static MessageBoxPresenter messageBoxes;
    return &messageBoxes;
}

void Alerts::setParentWindow(QWidget *window)
{
    installedParent() = window;
}

QWidget *Alerts::parentWindow()
{
    if (QWidget *parent = installedParent())
        return parent;
    return QApplication::activeWindow();
}
