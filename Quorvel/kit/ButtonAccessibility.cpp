/*
 * Gives Qt's accessibility layer its own interface for every QAbstractButton except QCheckBox and
 * QRadioButton, so a press or toggle requested through accessibility calls click() and reaches
 * everything connected to the button. Role, name, states and action names are worked out again
 * from the live button on each query, never cached. install() registers the factory with
 * QAccessible::installFactory inside std::call_once. The factory returns nullptr for any other
 * object, so Qt's other factories and built-in interfaces answer for it.
 */
#include "kit/ButtonAccessibility.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <mutex>

namespace {

// Qt's own button interface, but a press or a toggle is a click. Everything
// is read when asked: a button becomes checkable, or gets its menu, after Qt
// has first asked for its interface.
class ClickingButtonAccessible : public QAccessibleWidget
{
public:
    explicit ClickingButtonAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QAccessible::Role role() const override
    {
        // A tool button with a menu reports ButtonDropDown when its arrow is a separate part
        // (MenuButtonPopup), else ButtonMenu. The menu test comes before the checkable test, so a
        // checkable button with a menu keeps its menu role.
        if (const auto *tool = qobject_cast<const QToolButton *>(button()); tool && hasMenu())
            return tool->popupMode() == QToolButton::MenuButtonPopup ? QAccessible::ButtonDropDown
                                                                      : QAccessible::ButtonMenu;
        if (hasMenu())
            return QAccessible::ButtonMenu;
        // An auto-exclusive checkable button reads as a radio button, any other checkable one as a
        // check box.
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    QString text(QAccessible::Text t) const override
    {
        QString text;
        if (t == QAccessible::Name) {
            text = widget()->accessibleName();
            // The fallback strips every '&' mnemonic marker: "&Enregistrer" gives "Enregistrer".
            if (text.isEmpty())
                text = QString(button()->text()).remove(u'&');
        }
        // Other text kinds, and a name still empty, come from the base interface.
        return text.isEmpty() ? QAccessibleWidget::text(t) : text;
    }

    QAccessible::State state() const override
    {
        // Starts from the base state (focus, disabled and so on), then overwrites only the
        // button-specific flags.
        QAccessible::State s = QAccessibleWidget::state();
        const QAbstractButton *b = button();
        s.checkable = b->isCheckable();
        s.checked = b->isChecked();
        s.pressed = b->isDown();
        s.hasPopup = hasMenu();
        if (const auto *push = qobject_cast<const QPushButton *>(b))
            s.defaultButton = push->isDefault();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers only the base actions.
        if (widget()->isEnabled()) {
            switch (role()) {
            case QAccessible::ButtonMenu:
                names << showMenuAction();
                break;
            case QAccessible::ButtonDropDown:
                // A drop-down offers both its own press and the opening of its arrow's menu.
                names << pressAction() << showMenuAction();
                break;
            default:
                names << (button()->isCheckable() ? toggleAction() : pressAction());
                break;
            }
        }
        // The button's actions come first, then the base ones.
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        // Nothing happens on a disabled button, the base actions included.
        if (!widget()->isEnabled())
            return;
        // showMenuAction on a button without a menu matches neither branch below and goes to the
        // base handler.
        if (name == showMenuAction() && hasMenu()) {
            if (auto *tool = qobject_cast<QToolButton *>(button()))
                tool->showMenu();
            else if (auto *push = qobject_cast<QPushButton *>(button()))
                push->showMenu();
        } else if (name == toggleAction() || name == pressAction()) {
            // click() emits pressed, released and clicked, and flips a checkable button, as a
            // mouse click does.
            button()->click();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    // The widget is the QAbstractButton handed to the constructor.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    bool hasMenu() const
    {
        // A tool button has a menu either of its own or through its default action's menu.
        if (const auto *tool = qobject_cast<const QToolButton *>(button()))
            return tool->menu() || (tool->defaultAction() && tool->defaultAction()->menu());
        if (const auto *push = qobject_cast<const QPushButton *>(button()))
            return push->menu();
        return false;
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    // nullptr lets Qt's own interfaces handle non-buttons, check boxes and radio buttons.
    if (!button || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
        return nullptr;
    return new ClickingButtonAccessible(button);
}

} // namespace

namespace ButtonAccessibility {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

} // namespace ButtonAccessibility
