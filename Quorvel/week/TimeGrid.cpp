#include "week/TimeGrid.h"

#include "kit/Palette.h"
#include "kit/UserSettings.h"
#include "kit/WindowState.h"
#include "platform/Clock.h"
#include "service/QuorvelAPI.h"
#include "week/CreateDrag.h"
#include "week/DaysGrid.h"
#include "platform/Settings.h"
#include "week/BandItems.h"
#include "week/BlockLayout.h"
#include "week/EventView.h"
#include "week/GridAccessibility.h"
#include "week/GridModel.h"
#include "week/NewEventView.h"
#include "week/NowMarker.h"
#include "week/PlusDarker.h"
#include "week/ReservationView.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

TimeGrid::TimeGrid(DaysGrid &grid, QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
    , m_preview(grid)
    , m_marker(new NowMarker(this))
{
    GridAccessibility::install();
    setObjectName(QStringLiteral("TimeGrid"));
    setAccessibleName(QStringLiteral("Heures de la semaine"));
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    m_marker->hide();

    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (!m_pressed)
            return;
        m_longPressed = true;
        setCursor(Qt::CrossCursor);
    });

    m_minute.setInterval(30 * 1000);
    connect(&m_minute, &QTimer::timeout, this, &TimeGrid::updateNowMarker);
    m_minute.start();
}

TimeGrid::~TimeGrid()
{
    // The grid owns its blocks: they go before its members.
    qDeleteAll(m_blocks);
    qDeleteAll(m_bookings);
}

void TimeGrid::repaintArea(const QRectF &area)
{
    if (area.isEmpty())
        return;
    const QRect rect = area.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (m_gathering)
        m_gathered.append(rect);
    else
        update(rect);
}

// ---- painting ----

void TimeGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect dirty = event->rect();
    paintRows(p, dirty);

    const QRectF area = QRectF(dirty).adjusted(-1, -1, 1, 1);
    if (m_preview.isVisible() && m_preview.rect().intersects(area))
        m_preview.paint(p);
    const auto paintBlock = [&p, &area](const GridBlock *block) {
        if (block->isVisible() && block->rect().intersects(area))
            block->paint(p);
    };
    if (m_grid.state().carEnable()) {
        for (const QString &key : m_bookingOrder)
            paintBlock(m_bookings.value(key));
        return;
    }
    // A block in the user's hands is drawn over the others.
    QVarLengthArray<const EventView *, 4> busy;
    for (const EventView *block : std::as_const(m_blockList)) {
        if (block->isBusy())
            busy.append(block);
        else
            paintBlock(block);
    }
    for (const EventView *block : busy)
        paintBlock(block);
}

void TimeGrid::paintRows(QPainter &p, const QRect &dirty) const
{
    const GridGeometry &g = m_grid.geometry();
    const double row = g.rowHeight();
    const double column = g.columnWidth();

    // The rows stand on white: the working half hours are white at 70 % on it,
    // the others gray at 15 %. Both are drawn as the opaque colours they make,
    // cell by cell, so the large area is filled once.
    const QColor workingFill = Qt::white;
    const QColor gray = Palette::gray();
    const QColor offFill = QColor::fromRgbF(1 - 0.15f * (1 - gray.redF()), 1 - 0.15f * (1 - gray.greenF()),
                                            1 - 0.15f * (1 - gray.blueF()));
    const QColor line = Palette::withOpacity(gray, 0.3);
    const QRectF rows(0, 0, g.gridWidth(), g.gridHeight());
    PlusDarker::fillInBands(p, QRectF(0, 0, Grid::labelWidth, rows.height()).intersected(dirty).toAlignedRect(),
                            QColor(Qt::white));
    const QRegion outside = QRegion(dirty) - rows.toAlignedRect();
    for (const QRect &r : outside)
        PlusDarker::fillInBands(p, r, QColor(Qt::white));

    // The working hours the last layout read: a repaint reads no setting,
    // and rows painted between a change and its layout keep one shading.
    QList<QSet<int>> workingByDay;
    for (int d = 0; d < Grid::dayCount; ++d) {
        const QList<int> daySlots = UserSettings::workingSlots(m_rowsWorking, d);
        workingByDay.append(QSet<int>(daySlots.cbegin(), daySlots.cend()));
    }
    QFont caption = font();
    caption.setPixelSize(11);
    p.setFont(caption);

    // Only the rows the paint event asks for: those under any part of its
    // pixels. The last pixel row ends at bottom() + 1, and may belong to the
    // next row (a row is not a whole number of pixels high).
    const int firstRow = std::max(0, int(std::floor(dirty.top() / row)));
    const int lastRow = std::min(g.rowCount() - 1, int(std::floor((dirty.bottom() + 1) / row)));
    for (int r = firstRow; r <= lastRow; ++r) {
        const int slot = g.calStart() + r;
        const double top = r * row;
        p.setPen(gray);
        p.drawText(QRectF(0, top, Grid::labelWidth, row), Qt::AlignHCenter | Qt::AlignTop,
                   slot % 2 == 0 ? QString::number(slot / 2) + u'h' : QStringLiteral("-"));
        for (int d = 0; d < Grid::dayCount; ++d) {
            const QRectF cell(g.dayLeft(d), top, column, row);
            if (cell.intersects(dirty))
                p.fillRect(cell, workingByDay.at(d).contains(slot) ? workingFill : offFill);
        }
    }
    // The cells' outlines: one thin line between two cells, as filled lines
    // (stroking a hundred rectangles costs far more); a darker line along the
    // top of each hour.
    const double bottom = (lastRow + 1) * row;
    const double top = firstRow * row;
    for (int d = 0; d <= Grid::dayCount; ++d)
        PlusDarker::fillInBands(p, QRectF(g.dayLeft(d) - 0.5, top, 1, bottom - top).toAlignedRect(), line);
    for (int r = firstRow; r <= lastRow + 1; ++r) {
        const bool hour = (g.calStart() + r) % 2 == 0 && r <= lastRow;
        p.fillRect(QRectF(Grid::labelWidth, r * row - 0.5, Grid::dayCount * column, 1), line);
        if (hour)
            p.fillRect(QRectF(Grid::labelWidth, r * row, Grid::dayCount * column, 1), line);
    }
}

// ---- layout ----

void TimeGrid::applyLayout()
{
    m_gathering = true;
    m_gathered.clear();
    // New hour height, visible hours or working hours: every row changes,
    // not only where a block moved.
    const UserSettings::WorkingSlots working = UserSettings::hoursOff();
    if (!(m_grid.geometry() == m_rowsGeometry) || working != m_rowsWorking) {
        m_rowsGeometry = m_grid.geometry();
        m_rowsWorking = working;
        update();
    }
    if (m_grid.state().carEnable()) {
        clearEventBlocks();
        layoutBookings();
    } else {
        clearBookings();
        updateStyle();
        layoutEventBlocks();
    }
    updatePreview();
    m_gathering = false;
    constexpr qsizetype fewAreas = 16;
    if (m_gathered.size() > fewAreas) {
        update();
    } else {
        for (const QRect &rect : std::as_const(m_gathered))
            update(rect);
    }
    m_gathered.clear();
    updateNowMarker();
    // A block may have come or gone under a pointer standing still.
    if (m_hovered && (!m_hovered->isVisible()))
        hover(nullptr, {});
}

void TimeGrid::updateStyle()
{
    QuorvelAPI &api = m_grid.client();
    EventStyle next;
    next.isStripped = Settings::instance().flag(Keys::isStripped);
    next.checkEnable = m_grid.state().checkEnable();
    next.colors = api.usersColors();
    next.projects = BlockAppearance::projectsById(api.projects());
    const double fontSize = Settings::instance().real(Keys::fontSize);
    next.title = bandFont(font(), fontSize, QFont::Medium);
    next.detail = bandFont(font(), fontSize - 2, QFont::Light, true);
    next.time = bandFont(font(), 8, QFont::Normal);
    next.titleLine = QFontMetricsF(next.title).height();
    const bool same = next.isStripped == m_style.isStripped && next.checkEnable == m_style.checkEnable
        && next.colors == m_style.colors && next.projects == m_style.projects && next.title == m_style.title
        && next.detail == m_style.detail && next.time == m_style.time;
    next.generation = same ? m_style.generation : m_style.generation + 1;
    if (!same)
        update();
    m_style = next;
}

void TimeGrid::layoutEventBlocks()
{
    QuorvelAPI &api = m_grid.client();
    const GridGeometry &g = m_grid.geometry();
    const QDate monday = mondayOf(m_grid.state().weekDate());
    const QSet<QString> selected = GridModel::pseudosOf(api.selectPeople());
    BlockLayout::InstantReader instants;

    QHash<TextKey, EventView *> kept;
    QList<EventView *> order;
    kept.reserve(m_blocks.size());
    order.reserve(m_blocks.size());
    for (const Sprint &item : api.sprints()) {
        if (item.isAllDay() || !GridModel::sharesSelection(item, selected))
            continue;
        // Monday to Friday of the displayed week.
        const qint64 day = monday.daysTo(instants.startDay(item));
        if (day < 0 || day >= Grid::dayCount)
            continue;
        // The n-th item with an id gets the n-th block of that id.
        TextKey key{item.id};
        for (int n = 1; kept.contains(key); ++n)
            key.text = item.id + u'#' + QString::number(n);
        EventView *block = m_blocks.take(key);
        if (!block)
            block = new EventView(m_grid, *this);
        kept.insert(key, block);
        order.append(block);
        // A block in the user's hands keeps its item and its place.
        if (!block->isBusy())
            block->setItem(item, instants.times(item), g);
    }
    // Blocks whose item is gone, unless busy: a busy block stays until its
    // drag or its save has ended, then the next layout settles it.
    for (auto it = m_blocks.cbegin(); it != m_blocks.cend(); ++it) {
        EventView *block = it.value();
        if (block->isBusy()) {
            kept.insert(it.key(), block);
            order.append(block);
            continue;
        }
        repaintArea(block->rect());
        delete block;
    }
    m_blocks = std::move(kept);
    m_blockList = std::move(order);
}

void TimeGrid::clearEventBlocks()
{
    for (auto it = m_blocks.begin(); it != m_blocks.end();) {
        if (it.value()->isBusy())
            ++it;
        else
            it = m_blocks.erase(it);
    }
    QList<EventView *> busy;
    for (EventView *block : std::as_const(m_blockList)) {
        if (block->isBusy()) {
            busy.append(block);
            continue;
        }
        repaintArea(block->rect());
        delete block;
    }
    m_blockList = std::move(busy);
}

void TimeGrid::layoutBookings()
{
    QuorvelAPI &api = m_grid.client();
    const GridGeometry &g = m_grid.geometry();
    const double fontSize = Settings::instance().real(Keys::fontSize);
    QHash<QString, ReservationView *> kept;
    QList<QString> order;
    for (const Reservation &booking : api.reservations()) {
        if (kept.contains(booking.id))
            continue; // one block per booking id
        ReservationView *block = m_bookings.take(booking.id);
        if (!block)
            block = new ReservationView(m_grid, *this, booking);
        block->place(g, fontSize);
        kept.insert(booking.id, block);
        order.append(booking.id);
    }
    clearBookings();
    m_bookings = kept;
    m_bookingOrder = order;
}

void TimeGrid::clearBookings()
{
    for (ReservationView *block : std::as_const(m_bookings)) {
        repaintArea(block->rect());
        delete block;
    }
    m_bookings.clear();
    m_bookingOrder.clear();
}

QList<EventView *> TimeGrid::blocks() const
{
    return m_blockList;
}

EventView *TimeGrid::blockFor(const QString &itemId) const
{
    return m_blocks.value(TextKey{itemId});
}

QList<ReservationView *> TimeGrid::bookings() const
{
    QList<ReservationView *> out;
    for (const QString &key : m_bookingOrder)
        out.append(m_bookings.value(key));
    return out;
}

GridBlock *TimeGrid::blockAt(QPointF point) const
{
    const auto hit = [&point](const GridBlock *b) { return b->isVisible() && b->rect().contains(point); };
    if (m_grid.state().carEnable()) {
        for (auto it = m_bookingOrder.crbegin(); it != m_bookingOrder.crend(); ++it) {
            if (ReservationView *b = m_bookings.value(*it); hit(b))
                return b;
        }
        return nullptr;
    }
    // Top first: busy blocks, then the list from its end.
    for (EventView *b : std::as_const(m_blocks)) {
        if (b->isBusy() && hit(b))
            return b;
    }
    for (auto it = m_blockList.crbegin(); it != m_blockList.crend(); ++it) {
        if (hit(*it))
            return *it;
    }
    return nullptr;
}

void TimeGrid::updatePreview()
{
    const QRectF before = m_preview.isVisible() ? m_preview.rect() : QRectF();
    if (m_grid.sprintViewEvent().start_date.isEmpty())
        m_preview.hide();
    else
        m_preview.place(m_grid.geometry());
    const QRectF after = m_preview.isVisible() ? m_preview.rect() : QRectF();
    if (before != after) {
        repaintArea(before);
        repaintArea(after);
    } else if (m_preview.isVisible()) {
        repaintArea(after); // its hours may have changed
    }
}

void TimeGrid::updateNowMarker()
{
    const GridGeometry &g = m_grid.geometry();
    const std::optional<QPointF> point = nowMarkerPosition(Clock::now(), m_grid.state().weekDate(), g);
    if (!point) {
        m_marker->hide();
        return;
    }
    m_marker->place(*point, g.columnWidth());
    m_marker->show();
    // Raised when something was put over it (raising repaints it).
    if (children().constLast() != m_marker)
        m_marker->raise();
}

// ---- the mouse: blocks first, else the create gesture ----

void TimeGrid::hover(GridBlock *block, QPointF point)
{
    if (block != m_hovered) {
        if (m_hovered)
            m_hovered->setHovered(false);
        m_hovered = block;
        if (block)
            block->setHovered(true);
    }
    if (!m_pressed)
        setCursor(block ? block->cursorAt(point) : Qt::ArrowCursor);
}

void TimeGrid::mousePressEvent(QMouseEvent *event)
{
    if (GridBlock *block = blockAt(event->position())) {
        if (block->mousePress(event))
            m_mouseBlock = block;
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_longPressed = false;
    m_drew = false;
    m_pressPoint = event->position();
    m_longPress.start();
}

void TimeGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mouseBlock) {
        m_mouseBlock->mouseMove(event);
        return;
    }
    if (!m_pressed) {
        hover(blockAt(event->position()), event->position());
        return;
    }
    if (!m_longPressed) {
        // Moved away before the press was long enough: not a create gesture.
        if (QLineF(m_pressPoint, event->position()).length() > longPressSlop) {
            m_longPress.stop();
            m_pressed = false;
        }
        return;
    }
    const std::optional<NewItemSpan> span =
        newItemFromDrag(m_pressPoint, event->position(), m_grid.state().weekDate(), m_grid.geometry());
    if (!span)
        return;
    m_drew = true;
    m_grid.updateNewEvent(*span);
}

void TimeGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mouseBlock) {
        const QPointer<GridBlock> block = m_mouseBlock;
        m_mouseBlock = nullptr;
        block->mouseRelease(event);
        hover(blockAt(event->position()), event->position());
        return;
    }
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    const bool finished = m_longPressed && m_drew;
    endGesture();
    if (finished)
        m_grid.finishNewEventDrag();
}

void TimeGrid::contextMenuEvent(QContextMenuEvent *event)
{
    if (GridBlock *block = blockAt(event->pos()))
        block->contextMenu(event->globalPos());
}

namespace {
// The modifiers once the key event has happened (some systems report the
// state from before a modifier key changed).
Qt::KeyboardModifiers modifiersAfter(const QKeyEvent *event)
{
    Qt::KeyboardModifiers modifiers = event->modifiers();
    if (event->key() == Qt::Key_Control)
        modifiers.setFlag(Qt::ControlModifier, event->type() == QEvent::KeyPress);
    return modifiers;
}
} // namespace

void TimeGrid::keyReleaseEvent(QKeyEvent *event)
{
    if (m_mouseBlock)
        m_mouseBlock->modifiersChanged(modifiersAfter(event));
    QWidget::keyReleaseEvent(event);
}

void TimeGrid::keyPressEvent(QKeyEvent *event)
{
    if (m_mouseBlock && event->key() != Qt::Key_Escape)
        m_mouseBlock->modifiersChanged(modifiersAfter(event));
    if (event->key() == Qt::Key_Escape && (m_mouseBlock || m_pressed)) {
        if (m_mouseBlock) {
            cancelBlockInteraction();
            return;
        }
        const bool drew = m_drew;
        endGesture();
        if (drew)
            m_grid.cancelNewEvent();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimeGrid::leaveEvent(QEvent *)
{
    if (!m_mouseBlock)
        hover(nullptr, {});
}

bool TimeGrid::event(QEvent *event)
{
    // The mouse taken away in the middle of a drag (a window or a menu took
    // it): the drag stops as if Escape had been pressed.
    if ((event->type() == QEvent::WindowDeactivate || event->type() == QEvent::FocusOut) && m_mouseBlock)
        cancelBlockInteraction();
    return QWidget::event(event);
}

void TimeGrid::cancelBlockInteraction()
{
    const QPointer<GridBlock> block = m_mouseBlock;
    m_mouseBlock = nullptr;
    if (block)
        block->cancelInteraction();
}

void TimeGrid::endGesture()
{
    m_longPress.stop();
    m_pressed = false;
    m_longPressed = false;
    m_drew = false;
    unsetCursor();
}
