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

class BlockAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    explicit BlockAccessible(GridBlock *block)
        : m_block(block)
    {
    }

    bool isValid() const override { return !m_block.isNull(); }
    QObject *object() const override { return m_block; }
    QWindow *window() const override
    {
        const TimeGrid *g = grid();
        return g && g->window() ? g->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(grid()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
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

    QStringList actionNames() const override
    {
        return qobject_cast<EventView *>(m_block) ? QStringList{pressAction()} : QStringList{showMenuAction()};
    }
    void doAction(const QString &name) override
    {
        if (auto *event = qobject_cast<EventView *>(m_block); event && name == pressAction())
            event->activate();
        else if (m_block && name == showMenuAction())
            m_block->contextMenu(rect().center());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    TimeGrid *grid() const { return m_block ? qobject_cast<TimeGrid *>(m_block->parent()) : nullptr; }

    QPointer<GridBlock> m_block;
};

class TimeGridAccessible : public QAccessibleWidget
{
public:
    explicit TimeGridAccessible(TimeGrid *grid)
        : QAccessibleWidget(grid, QAccessible::Table, grid->accessibleName())
    {
    }

    int childCount() const override { return int(shownBlocks(timeGrid()).size()) + QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<GridBlock *> blocks = shownBlocks(timeGrid());
        if (index >= 0 && index < blocks.size())
            return QAccessible::queryAccessibleInterface(blocks.at(index));
        return QAccessibleWidget::child(index - int(blocks.size()));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        const QList<GridBlock *> blocks = shownBlocks(timeGrid());
        if (const qsizetype at = blocks.indexOf(qobject_cast<GridBlock *>(child->object())); at >= 0)
            return int(at);
        const int widget = QAccessibleWidget::indexOfChild(child);
        return widget < 0 ? -1 : widget + int(blocks.size());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (GridBlock *block = timeGrid()->blockAt(timeGrid()->mapFromGlobal(QPoint(x, y))))
            return QAccessible::queryAccessibleInterface(block);
        return QAccessibleWidget::childAt(x, y);
    }

private:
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
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factory); });
}

} // namespace GridAccessibility
