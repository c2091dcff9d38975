/*
 * Shows one timed item as a block on the time grid and handles what the mouse does to it. setItem
 * takes the item, its times and the geometry, recomputing colours and layout only when one of them
 * or the style generation changes. The texts are marked stale and laid out again only when asked
 * for at a new size. A press snapshots the item into m_orig and m_origTimes. Moving or resizing
 * then derives each new item from that snapshot, and putBack and drop compare against it. drop
 * builds a BlockCommits plan, asks the scope question when the item is shared, and send commits
 * the plan in a task. A failed commit reloads the week and tells the user.
 */
#include "week/EventView.h"

#include "kit/Palette.h"
#include "kit/WindowState.h"
#include "meetings/MeetingLinks.h"
#include "platform/Alerts.h"
#include "platform/Browser.h"
#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "platform/Icons.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "service/QuorvelAPI.h"
#include "week/DaysGrid.h"
#include "week/GridModel.h"
#include "week/PlusDarker.h"
#include "week/ScopeDecision.h"
#include "week/TimeGrid.h"
#include "week/WeekOperations.h"
#include "week/WriteReports.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <cmath>

namespace {
constexpr int cornerRadius = 5;
constexpr double handleHeight = 5;
constexpr double buttonSize = BlockTextLayout::buttonSide;
// Narrower than this, a block shows its fill only: not even the button fits.
constexpr double textWidthMin = 20;

// The meeting symbol in white, as every symbol of a block is.
const QPixmap &meetingSymbol(qreal ratio)
{
    // One pixmap serves every block. It is rebuilt only when the device pixel ratio differs from
    // the last one drawn with.
    static QPixmap symbol;
    if (symbol.isNull() || symbol.devicePixelRatio() != ratio) {
        // The side is in device pixels, so a ratio of 2 renders the icon at twice the button side.
        const int side = int(std::ceil(buttonSize * ratio));
        QImage image = Icons::symbol(QStringLiteral("video")).pixmap(side, side).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&image);
        // SourceIn keeps the icon's alpha and replaces its colours with white.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), Qt::white);
        tint.end();
        symbol = QPixmap::fromImage(image);
        symbol.setDevicePixelRatio(ratio);
    }
    return symbol;
}
} // namespace

namespace {
// A text laid out for no block yet. Every block starts with copies of it,
// which share its data until a block sets its own: most blocks of a crowded
// week are too narrow to show a text, and a text of their own would cost
// them a few hundred bytes each.
const QStaticText &noText()
{
    static const QStaticText none;
    return none;
}
} // namespace

EventView::EventView(DaysGrid &days, TimeGrid &grid)
    : GridBlock(grid)
    , m_days(days)
    , m_title(noText())
    , m_second(noText())
    , m_time(noText())
{
}

void EventView::setItem(const Sprint &item, const BlockLayout::ItemTimes &times, const GridGeometry &geometry)
{
    const EventStyle &style = grid().eventStyle();
    // "Unchanged" requires the item, the geometry and the style generation all to match.
    const bool same = item == m_item && geometry == m_geometry && style.generation == m_styleGeneration;
    // This is checked before m_item is overwritten, so the meeting link is looked up again only
    // when the description changes.
    if (item.description != m_item.description)
        m_meeting.reset();
    m_item = item;
    m_times = times;
    m_geometry = geometry;
    m_styleGeneration = style.generation;
    if (same) {
        // A proposal's title that was still on its way may have come since.
        if (!m_hasSecond && item.proposal_id && *item.proposal_id != QLatin1String("0")) {
            textsChanged();
            update();
        }
        return;
    }
    m_check = BlockAppearance::checkColor(item, style.projects);
    m_fill = BlockAppearance::fillStyle(item, style.isStripped, style.checkEnable, false, m_check, style.colors);
    // Clearing the rectangle makes paint recompute the inverted fill for the new colours.
    m_brushRect = QRect();
    relayout();
    textsChanged();
    update();
}

void EventView::relayout()
{
    // The column index and total place items that overlap in time side by side.
    m_block = BlockLayout::layoutEventBlock(m_times, m_item._columnIndex, m_item._totalColumns, m_geometry);
    // m_dragOffset adds the height of a resize in progress, and stays 0 otherwise.
    setRect(BlockLayout::pixelRect(BlockLayout::eventBlockRect(m_block, m_dragOffset)), m_block.placed);
}

void EventView::prepareTexts() const
{
    m_textsStale = false;
    // The size is recorded so that ensureTexts lays out again whenever the block's size changes.
    m_textsSize = rect().size();
    if (m_textsSize.width() < textWidthMin) {
        // Nothing would show: no label is looked up for it.
        m_texts = {};
        return;
    }
    const EventStyle &style = grid().eventStyle();
    // The proposal's title is looked up only for a proposal id other than "0".
    const std::optional<QString> proposal = m_item.proposal_id && *m_item.proposal_id != QLatin1String("0")
        ? m_days.client().proposalTitle(m_item)
        : std::nullopt;
    BlockTextLayout::Texts texts;
    // Measuring and cutting a title of millions of characters to the block's
    // width would take seconds: only its start is laid out.
    texts.title = displayExcerpt(m_item.title);
    texts.second = BlockAppearance::secondLine(m_item, style.projects, proposal);
    if (texts.second)
        texts.second = displayExcerpt(*texts.second);
    texts.hours = BlockAppearance::timeLabel(m_item);
    texts.hasLink = meetingLink().has_value();
    // setItem reads this to decide whether a late proposal title needs the texts rebuilt.
    m_hasSecond = texts.second.has_value();
    const BlockTextLayout::FontMeasure title(style.title);
    const BlockTextLayout::FontMeasure detail(style.detail);
    const BlockTextLayout::FontMeasure time(style.time);
    m_texts = BlockTextLayout::layOut(m_textsSize, texts, {title, detail, time});

    const auto set = [](QStaticText &text, const BlockTextLayout::Part &part, const QFont &font) {
        // A static text is prepared again only when its part is shown and its text has changed.
        // Hidden parts keep their old text and cost nothing.
        if (part.shown && text.text() != part.text) {
            text.setTextFormat(Qt::PlainText);
            // A width of -1 keeps the text on one line, with no wrapping.
            text.setTextWidth(-1);
            text.setText(part.text);
            text.prepare(QTransform(), font);
        }
    };
    set(m_title, m_texts.title, style.title);
    set(m_second, m_texts.second, style.detail);
    set(m_time, m_texts.hours, style.time);
}

void EventView::ensureTexts() const
{
    if (m_textsStale || rect().size() != m_textsSize)
        prepareTexts();
}

const BlockTextLayout::Layout &EventView::textLayout() const
{
    ensureTexts();
    return m_texts;
}

bool EventView::timeLabelShown() const
{
    return textLayout().hours.shown;
}

std::optional<QUrl> EventView::meetingLink() const
{
    if (!m_meeting) {
        // Only an address with its http or https scheme counts: a text
        // without one has none, and most descriptions are looked at no more.
        const QString text = m_item.description.value_or(QString());
        // The cached result includes "no link", so a description without "http" is scanned once
        // and then never again.
        m_meeting = text.contains(QLatin1String("http"), Qt::CaseInsensitive) ? findMeetingLink(text)
                                                                                : std::nullopt;
    }
    return *m_meeting;
}

bool EventView::hasMeetingButton() const
{
    return textLayout().button;
}

void EventView::openMeeting()
{
    if (const std::optional<QUrl> link = meetingLink())
        Browser::open(*link);
}

QRectF EventView::handleRect() const
{
    const QRectF r = rect();
    // The handle is the lowest 5 points of the block, across its full width.
    return QRectF(r.left(), r.bottom() - handleHeight, r.width(), handleHeight);
}

QRectF EventView::meetingButtonRect() const
{
    return textLayout().buttonRect.translated(rect().topLeft());
}

// ---- painting ----

void EventView::paint(QPainter &p) const
{
    const EventStyle &style = grid().eventStyle();
    const QRectF r = rect();
    const QRect pixels = r.toRect();
    // The inverted fill is recomputed only when the block's pixel rectangle changes.
    if (pixels != m_brushRect) {
        m_inverted = BlockAppearance::invertedFill(m_fill, pixels);
        m_brushRect = pixels;
    }
    // The hover look is dropped while the block is being dragged.
    const double opacity = BlockAppearance::fillOpacity(m_item, style.isStripped, m_hovered && !isDragging());
    BlockAppearance::fillBlock(p, pixels, cornerRadius, m_inverted, opacity);

    if (!m_item.isAbsence) {
        // The resize handle along the lower edge, inside the rounded outline.
        PlusDarker::fillRoundedRows(p, pixels, cornerRadius, Palette::withOpacity(Qt::white, 0.3),
                                    pixels.height() - int(handleHeight), pixels.height());
    }
    const BlockTextLayout::Layout &texts = textLayout();
    // When nothing is shown, saving the painter and setting the clip are skipped.
    if (texts.title.shown || texts.second.shown || texts.hours.shown || texts.button) {
        p.save();
        // A title taller than a very short block is cut at its foot.
        p.setClipRect(r);
        const QPointF at = r.topLeft();
        p.setPen(Qt::white);
        if (texts.title.shown) {
            p.setFont(style.title);
            p.drawStaticText(at + texts.title.rect.topLeft(), m_title);
        }
        if (texts.second.shown) {
            p.setFont(style.detail);
            p.setPen(Palette::withOpacity(Qt::white, 0.7));
            p.drawStaticText(at + texts.second.rect.topLeft(), m_second);
            p.setPen(Qt::white);
        }
        if (texts.hours.shown) {
            p.setFont(style.time);
            p.drawStaticText(at + texts.hours.rect.topLeft(), m_time);
        }
        if (texts.button) {
            // Without a paint device, a ratio of 1.0 is used.
            const QPixmap &symbol = meetingSymbol(p.device() ? p.device()->devicePixelRatioF() : 1.0);
            p.drawPixmap(at + texts.buttonRect.topLeft(), symbol);
        }
        p.restore();
    }
    // The spinner is painted last, over the texts.
    if (m_saving)
        paintSpinner(p);
}

void EventView::paintSpinner(QPainter &p) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect().center());
    for (int i = 0; i < 8; ++i) {
        QColor c = Qt::white;
        // The alpha runs from 0.25 to 1.0 around the circle. At step 3, for example, spoke 2 gets
        // (2 − 3 + 8) % 8 = 7, which is full opacity, so the brightest spoke advances with each
        // step.
        c.setAlphaF(float(0.25 + 0.75 * ((i - m_spinStep + 8) % 8) / 7.0));
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        // The 8 spokes lie 45° apart and run from radius 3 to radius 6 around the centre.
        const double a = i * M_PI / 4;
        p.drawLine(QPointF(3 * std::cos(a), 3 * std::sin(a)), QPointF(6 * std::cos(a), 6 * std::sin(a)));
    }
    p.restore();
}

// ---- the mouse ----

void EventView::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    update();
}

Qt::CursorShape EventView::cursorAt(QPointF point) const
{
    // A saving block shows no resize cursor, matching mouseMove, which refuses a second change.
    if (!m_item.isAbsence && !m_saving && handleRect().contains(point))
        return Qt::SizeVerCursor;
    if (hasMeetingButton() && meetingButtonRect().contains(point))
        return Qt::PointingHandCursor;
    return Qt::ArrowCursor;
}

bool EventView::mousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // A press only records; nothing moves until startsDrag accepts the distance.
    m_gesture = Gesture::pressed;
    m_pressPoint = event->position();
    // Whether this is a resize is decided at the press, not where the drag later leads.
    m_onHandle = handleRect().contains(m_pressPoint);
    m_orig = std::make_unique<Sprint>(m_item);
    m_origTimes = m_times;
    m_moveTarget = {};
    m_resizeTarget = {};
    return true;
}

void EventView::mouseMove(QMouseEvent *event)
{
    const QPointF delta = event->position() - m_pressPoint;
    if (m_gesture == Gesture::pressed) {
        // Absences do not move; a block still saving takes no second change.
        if (m_item.isAbsence || m_saving || !BlockDrag::startsDrag(delta))
            return;
        m_gesture = m_onHandle ? Gesture::resizing : Gesture::moving;
        // Both targets start at the original position and length, so a drag that returns to its
        // start reads as no change.
        m_moveTarget = {m_origTimes.weekday - 2, m_origTimes.startMinutes};
        m_resizeTarget = {0, m_origTimes.durationMinutes};
    }
    if (m_gesture == Gesture::moving) {
        modifiersChanged(event->modifiers());
        // The target comes from the original times and the total delta, not from step to step, so
        // errors do not accumulate.
        const BlockDrag::MoveTarget to = BlockDrag::moveTarget(m_origTimes, delta, m_geometry);
        // Pointer moves that keep the same target cost no relayout.
        if (to == m_moveTarget)
            return;
        m_moveTarget = to;
        m_item = BlockDrag::movedItem(*m_orig, m_origTimes, to);
        m_times = BlockLayout::timesOf(m_item);
        relayout();
        textsChanged();
        update();
    } else if (m_gesture == Gesture::resizing) {
        const BlockDrag::ResizeTarget to =
            BlockDrag::resizeTarget(m_origTimes.durationMinutes, delta.y(), m_geometry);
        if (to == m_resizeTarget)
            return;
        m_resizeTarget = to;
        // A resize keeps the laid-out block and adds the offset, so the column and the top stay
        // put.
        m_dragOffset = to.dragOffset;
        m_item = BlockDrag::resizedItem(*m_orig, to.durationMinutes);
        m_times = BlockLayout::timesOf(m_item);
        // The block grows from its laid-out height; its top stays.
        setRect(BlockLayout::pixelRect(BlockLayout::eventBlockRect(m_block, m_dragOffset)), m_block.placed);
        textsChanged();
        update();
    }
}

void EventView::mouseRelease(QMouseEvent *event)
{
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::none;
    if (gesture == Gesture::moving || gesture == Gesture::resizing) {
        // drop reads m_gesture to tell a resize from a move. send and putBack end the gesture.
        m_gesture = gesture; // still this gesture while the drop decides
        drop(event->modifiers());
        return;
    }
    // A tap needs a plain press and a left-button release inside the block.
    if (gesture != Gesture::pressed || event->button() != Qt::LeftButton || !rect().contains(event->position()))
        return;
    // The meeting button takes the tap before the editor does.
    if (hasMeetingButton() && meetingButtonRect().contains(event->position())) {
        openMeeting();
        return;
    }
    activate();
}

void EventView::activate()
{
    m_days.openItem(m_item);
}

void EventView::modifiersChanged(Qt::KeyboardModifiers modifiers)
{
    if (m_gesture == Gesture::moving)
        grid().setCursor(modifiers & Qt::ControlModifier ? Qt::DragCopyCursor : Qt::ArrowCursor);
}

void EventView::cancelInteraction()
{
    if (isDragging())
        putBack();
    m_gesture = Gesture::none;
}

void EventView::putBack()
{
    m_gesture = Gesture::none;
    m_item = *m_orig;
    m_times = m_origTimes;
    m_dragOffset = 0;
    relayout();
    textsChanged();
    update();
    grid().setCursor(Qt::ArrowCursor);
    // putBack also asks the grid to lay out every block again at its next turn.
    m_days.scheduleLayout();
}

void EventView::contextMenu(const QPoint &globalPos)
{
    if (m_item.isAbsence || isDragging())
        return;
    // The menu acts on the item as it was when the menu opened.
    const Sprint captured = m_item;
    QPointer<DaysGrid> days(&m_days);
    auto *menu = new QMenu(&m_days);
    // The menu deletes itself when closed. days is checked because the grid may be gone when the
    // action fires.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(Icons::symbol(QStringLiteral("trash")), QStringLiteral("Supprimer"));
    connect(remove, &QAction::triggered, menu, [days, captured] {
        if (days)
            days->requestDelete(captured);
    });
    menu->popup(globalPos);
}

// ---- the drop and the commit ----

void EventView::setSaving(bool saving)
{
    if (saving == m_saving)
        return;
    m_saving = saving;
    if (saving) {
        // The timer is made on the first save and reused after that. At 100 ms per step, the 8
        // steps take 0.8 s per turn.
        if (!m_spin) {
            m_spin = new QTimer(this);
            m_spin->setInterval(100);
            connect(m_spin, &QTimer::timeout, this, [this] {
                m_spinStep = (m_spinStep + 1) % 8;
                update();
            });
        }
        m_spinStep = 0;
        m_spin->start();
    } else if (m_spin) {
        m_spin->stop();
    }
    update();
}

void EventView::drop(Qt::KeyboardModifiers modifiers)
{
    const bool resize = m_gesture == Gesture::resizing;
    bool copy = false;
    // Only a move can become a copy; Ctrl during a resize is ignored.
    if (!resize) {
        grid().setCursor(Qt::ArrowCursor);
        if (modifiers & Qt::ControlModifier) {
            console(QStringLiteral("Option enfoncée : Duplication du sprint"));
            copy = true;
        }
    }
    // Dropped where it was: nothing to send.
    if (m_item.start_date == m_orig->start_date && m_item.start_hour == m_orig->start_hour
        && m_item.end_date == m_orig->end_date && m_item.end_hour == m_orig->end_hour) {
        putBack();
        return;
    }
    // The spinner shows, and further drags are refused, while the scope question is open.
    setSaving(true);

    BlockCommits::Plan plan;
    plan.change = resize ? BlockCommits::Change::resize
                         : (copy ? BlockCommits::Change::copy : BlockCommits::Change::move);
    plan.orig = *m_orig;
    plan.sent = m_item;
    plan.user = Settings::instance().string(Keys::userName);
    const ScopeDecision::Scope scope = ScopeDecision::decide(GridModel::peopleOf(plan.sent), plan.user);
    console(ScopeDecision::consoleLine(scope));
    if (scope != ScopeDecision::Scope::ask) {
        // Scope::notTheUser sends the change for everyone, and Scope::userAlone sends it for the
        // user only.
        plan.forEveryone = scope == ScopeDecision::Scope::notTheUser;
        send(plan);
        return;
    }
    QPointer<EventView> self(this);
    // The lambda is mutable so that plan.forEveryone can be set after the answer comes.
    startTask([self, plan]() mutable -> QCoro::Task<> {
        const QList<AlertButton> buttons = ScopeDecision::changeButtons();
        const int answer =
            co_await Alerts::ask(ScopeDecision::changeTitle, ScopeDecision::changeMessage, buttons);
        if (!self)
            co_return;
        const ScopeDecision::ChangeChoice choice = ScopeDecision::changeChoice(answer);
        if (choice == ScopeDecision::ChangeChoice::cancel) {
            self->setSaving(false);
            self->putBack();
            Q_EMIT self->commitEnded(false);
            co_return;
        }
        plan.forEveryone = choice == ScopeDecision::ChangeChoice::everyone;
        self->send(plan);
    });
}

void EventView::send(BlockCommits::Plan plan)
{
    m_gesture = Gesture::none;
    // The finished resize becomes the block's height; the next layout from
    // the item's own times must not add it a second time.
    m_block.height += m_dragOffset;
    m_dragOffset = 0;
    if (const QString line = BlockCommits::consoleLine(plan); !line.isEmpty())
        console(line);
    if (plan.change == BlockCommits::Change::copy) {
        // The source stays where it was: the block goes back at once.
        m_item = *m_orig;
        m_times = m_origTimes;
        relayout();
        textsChanged();
        update();
    }
    QPointer<EventView> self(this);
    QPointer<DaysGrid> days(&m_days);
    WeekOperations *operations = &m_days.operations();
    startTask([self, days, operations, plan]() mutable -> QCoro::Task<> {
        if (!days)
            co_return; // the week went away before the change left
        // The week as it is when the change leaves: what a lost answer's
        // read-back finds of it is told apart from what was there before.
        plan.older = BlockCommits::olderIds(operations->client().origSprints(), plan);
        std::exception_ptr error;
        try {
            co_await BlockCommits::commit(*operations, plan);
        } catch (...) {
            error = std::current_exception();
        }
        if (!days)
            co_return;
        // The block may be gone while the grid remains, so its spinner and signal are handled only
        // when the block is still alive.
        if (self) {
            self->setSaving(false);
            Q_EMIT self->commitEnded(!error);
        }
        // The grid lays out again whether the commit succeeded or failed.
        days->scheduleLayout();
        if (!error)
            co_return;
        // What the service holds is shown again, and the user is told.
        const QString failure = describeException(error);
        days->state().toggleReload();
        WriteReports::Alert alert;
        // When the outcome is unknown, the service is asked what it holds and the alert reports
        // that. Otherwise the alert reports a refusal.
        if (outcomeUnknown(error)) {
            // The service may have carried the change out: it is asked what it holds.
            console(QStringLiteral("❔ Réponse perdue, modification vérifiée : ") + exceptionDetail(error));
            const CopyCheck check = co_await BlockCommits::check(*operations, plan);
            if (!days)
                co_return;
            alert = WriteReports::lostChange(plan.change == BlockCommits::Change::copy, failure, check);
        } else {
            console(QStringLiteral("❌ Modification non enregistrée : ") + exceptionDetail(error));
            alert = WriteReports::refusedChange(plan.change == BlockCommits::Change::copy, failure,
                                                copyOutcomes(error));
        }
        const QStringList ok{WriteReports::okButton};
        co_await Alerts::ask(alert.title, alert.message, ok);
    });
}
