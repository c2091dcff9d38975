/*
 * Installs a Qt accessibility factory that shows screen readers the blocks the time grid paints,
 * each as an object of its own. The grid's interface lists its visible item and booking blocks
 * first and then its real child widgets, and finds the block under a point with the grid's own hit
 * test. Each block is a button whose actions open the editor or the block's menu. An item block
 * that shows a meeting button gets one child button that opens the link. All-day chips get press
 * and menu actions, and install registers the factory only once however often it is called.
 */
#include "week/GridAccessibility.h"

#include "week/BandItems.h"
#include "week/EventView.h"
#include "week/GridBlock.h"
#include "week/ReservationView.h"
#include "week/TimeGrid.h"

#include <QAccessibleWidget>
#include <QMenu>
#include <QPointer>
#include <QWindow>

#include <mutex>

namespace {

// Item blocks come before bookings, and the grid's child indices follow this order. The list is
// rebuilt at each call, so hiding a block shifts the indices after it: with three visible items
// and two bookings, index 4 is the second booking.
QList<GridBlock *> shownBlocks(const TimeGrid *grid)
{
    QList<GridBlock *> out;
    for (EventView *b : grid->blocks()) {
        if (b->isVisible())
            out.append(b);
    }
    for (ReservationView *b : grid->bookings()) {
        if (b->isVisible())
            out.append(b);
    }
    return out;
}

// The meeting button drawn in an item block's corner: a button of its own
// for screen readers, named as the editor names its own, that opens the link.
class MeetingButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The parent is the block interface that registers this button. The block is held by QPointer,
    // so isValid turns false once the block is destroyed.
    MeetingButtonAccessible(EventView *block, QAccessibleInterface *parent)
        : m_block(block)
        , m_parent(parent)
    {
    }

    bool isValid() const override { return !m_block.isNull(); }
    // The button is only drawn, not a QObject, so its parent recognises it by interface pointer
    // rather than by object.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_parent->window(); }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_parent; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("Ouvrir la visio") : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        // The button rectangle is in grid coordinates and is mapped to global screen coordinates
        // here. It is empty once the block is gone.
        const QWidget *grid = m_block ? &m_block->timeGrid() : nullptr;
        if (!grid)
            return {};
        const QRect local = m_block->meetingButtonRect().toAlignedRect();
        return QRect(grid->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        // The interface stays registered while the block is hidden or no longer shows the button,
        // and is only marked invisible.
        s.invisible = !m_block || !m_block->isVisible() || !m_block->hasMeetingButton();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // hasMeetingButton is checked again because the block may have shrunk, or lost its link,
        // since the reader listed the actions.
        if (m_block && name == pressAction() && m_block->hasMeetingButton())
            m_block->openMeeting();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<EventView> m_block;
    QAccessibleInterface *m_parent;
};

class BlockAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    explicit BlockAccessible(GridBlock *block)
        : m_block(block)
    {
    }
    // The meeting button's interface is registered by this object, so it is deleted here and never
    // outlives the block's own interface.
    ~BlockAccessible() override
    {
        if (m_meetingId)
            QAccessible::deleteAccessibleInterface(m_meetingId);
    }

    bool isValid() const override { return !m_block.isNull(); }
    QObject *object() const override { return m_block; }
    QWindow *window() const override
    {
        const TimeGrid *g = grid();
        return g && g->window() ? g->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    // The coordinates are global, like the button's rect, and the meeting button is the only child
    // that can be hit.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *button = meetingButton();
        return button && button->rect().contains(x, y) ? button : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(grid()); }
    QAccessibleInterface *child(int index) const override { return index == 0 ? meetingButton() : nullptr; }
    int childCount() const override { return meetingButton() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child && child == meetingButton() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && m_block ? m_block->accessibleName() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const TimeGrid *g = grid();
        if (!g || !m_block)
            return {};
        const QRect local = m_block->rect().toAlignedRect();
        return QRect(g->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_block || !m_block->isVisible();
        s.busy = m_block && m_block->isBusy();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    // An item block opens the editor and, unless it is an absence, offers its
    // menu (the deletion); a booking block offers its menu.
    QStringList actionNames() const override
    {
        const auto *event = qobject_cast<EventView *>(m_block);
        if (!event)
            return {showMenuAction()};
        if (event->item().isAbsence)
            return {pressAction()};
        return {pressAction(), showMenuAction()};
    }
    void doAction(const QString &name) override
    {
        // Only an EventView lists the press action, so the cast below always has a block when the
        // name passes this check.
        if (!m_block || !actionNames().contains(name))
            return;
        if (name == pressAction())
            qobject_cast<EventView *>(m_block)->activate();
        else
            m_block->contextMenu(rect().center());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Returns null once the block is destroyed, and every caller checks for that.
    TimeGrid *grid() const { return m_block ? &m_block->timeGrid() : nullptr; }

    // The block's meeting button while the block shows one; made once and
    // kept with the block's own interface.
    QAccessibleInterface *meetingButton() const
    {
        auto *event = qobject_cast<EventView *>(m_block);
        if (!event || !event->hasMeetingButton())
            return nullptr;
        // The button is created and registered on first use only. The id is mutable and this is
        // cast away from const because the const overrides above are what reach this point.
        if (!m_meetingId) {
            auto *self = const_cast<BlockAccessible *>(this);
            m_meetingId = QAccessible::registerAccessibleInterface(new MeetingButtonAccessible(event, self));
        }
        return QAccessible::accessibleInterface(m_meetingId);
    }

    QPointer<GridBlock> m_block;
    mutable QAccessible::Id m_meetingId = 0;
};

class TimeGridAccessible : public QAccessibleWidget
{
public:
    explicit TimeGridAccessible(TimeGrid *grid)
        : QAccessibleWidget(grid, QAccessible::Table, grid->accessibleName())
    {
    }

    // Blocks take the first indices and the grid's real widget children follow them.
    int childCount() const override { return int(shownBlocks(timeGrid()).size()) + QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<GridBlock *> blocks = shownBlocks(timeGrid());
        if (index >= 0 && index < blocks.size())
            return QAccessible::queryAccessibleInterface(blocks.at(index));
        // Indices past the blocks are shifted down for the base class: with five shown blocks,
        // index 6 is widget child 1.
        return QAccessibleWidget::child(index - int(blocks.size()));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        const QList<GridBlock *> blocks = shownBlocks(timeGrid());
        // Blocks are matched by their QObject. A meeting button has no object, so it never matches
        // here.
        if (const qsizetype at = blocks.indexOf(qobject_cast<GridBlock *>(child->object())); at >= 0)
            return int(at);
        const int widget = QAccessibleWidget::indexOfChild(child);
        // Widget indices are shifted up by the block count to mirror child().
        return widget < 0 ? -1 : widget + int(blocks.size());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is global and is mapped into grid coordinates for blockAt. Points outside any
        // block fall through to the real widgets.
        if (GridBlock *block = timeGrid()->blockAt(timeGrid()->mapFromGlobal(QPoint(x, y))))
            return QAccessible::queryAccessibleInterface(block);
        return QAccessibleWidget::childAt(x, y);
    }

private:
    // The factory builds this interface only for a TimeGrid, so the widget is one.
    TimeGrid *timeGrid() const { return static_cast<TimeGrid *>(widget()); }
};

// An all-day chip: a button that opens its item, with its context menu.
class ChipAccessible : public QAccessibleWidget
{
public:
    explicit ChipAccessible(AllDayChip *chip)
        : QAccessibleWidget(chip, QAccessible::Button)
    {
    }

    QStringList actionNames() const override
    {
        // The chip's own press and menu actions come before the actions the widget already offers.
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        auto *chip = static_cast<AllDayChip *>(widget());
        if (name == pressAction())
            chip->activate();
        else if (name == showMenuAction())
            chip->makeMenu()->popup(chip->mapToGlobal(chip->rect().center()));
        else
            QAccessibleWidget::doAction(name);
    }
};

// The checks run in this order and the first type that matches wins. Any other object gets
// nullptr, which leaves it to other factories or to Qt's defaults.
QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (auto *chip = qobject_cast<AllDayChip *>(object))
        return new ChipAccessible(chip);
    if (auto *grid = qobject_cast<TimeGrid *>(object))
        return new TimeGridAccessible(grid);
    if (auto *block = qobject_cast<GridBlock *>(object))
        return new BlockAccessible(block);
    return nullptr;
}

} // namespace

namespace GridAccessibility {

void install()
{
    // call_once keeps repeated install calls from adding the same factory more than once.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

} // namespace GridAccessibility
