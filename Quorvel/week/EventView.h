#pragma once

#include "platform/DisplayText.h"
#include "service/Sprint.h"
#include "week/BlockAppearance.h"
#include "week/BlockCommits.h"
#include "week/BlockDrag.h"
#include "week/BlockLayout.h"
#include "week/BlockTextLayout.h"
#include "week/GridBlock.h"

#include <QFont>
#include <QStaticText>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class DaysGrid;

// What every item block is drawn with, gathered once per layout by the grid.
struct EventStyle {
    bool isStripped = true;
    bool checkEnable = false;
    QHash<QString, QColor> colors;
    BlockAppearance::ProjectsById projects;
    QFont title;  // "fontSize", medium
    QFont detail; // "fontSize" − 2, light italic
    QFont time;   // 8 points
    double titleLine = 14; // height of one line of the title
    // Changes whenever something above changes: blocks then redo their texts.
    quint64 generation = 0;
};

// The block of one timed work item in the time grid: its fill (stripes or a
// gradient of its people's colours, or its check colour) composed onto the
// grid in plus darker, its title, second line, hours and meeting button.
//
// The grid hands it its item by identity (the item with the block's id) and
// the geometry. A tap opens the editor on the item and its menu deletes it. A
// drag moves it (a copy with Ctrl held at the drop) by whole days and quarter
// hours; a drag of its lower edge resizes it. At the drop the change is sent
// for the user alone or for everyone on the item (asking when the user shares
// it with others); the block shows a spinner until the service has answered,
// and takes no new drag meanwhile. Escape, a lost mouse or a question left
// unanswered puts the block and its dates back. Absences take none of this.
class EventView : public GridBlock
{
    Q_OBJECT

public:
    EventView(DaysGrid &days, TimeGrid &grid);

    void setItem(const Sprint &item, const BlockLayout::ItemTimes &times, const GridGeometry &geometry);
    // The item as shown: during a drag, with the dates the drag has given it.
    const Sprint &item() const { return m_item; }
    const BlockLayout::EventBlock &block() const { return m_block; }
    double dragOffset() const { return m_dragOffset; }
    bool isSaving() const { return m_saving; }
    bool isDragging() const { return m_gesture == Gesture::moving || m_gesture == Gesture::resizing; }
    std::optional<QUrl> meetingLink() const;
    // Where the texts and the meeting button go in the block at its present
    // size (block coordinates); laid out again only when the size, the texts
    // or the fonts change.
    const BlockTextLayout::Layout &textLayout() const;
    // The meeting button is shown, and takes clicks, when the description has
    // a meeting link and the block is at least a button tall.
    bool hasMeetingButton() const;
    // The hours are drawn in the lower right corner when they have room
    // there beside or under the title.
    bool timeLabelShown() const;
    // Where the resize handle and the meeting button are (grid coordinates).
    QRectF handleRect() const;
    QRectF meetingButtonRect() const;
    // What the meeting button does: the link opens in the browser.
    void openMeeting();
    // What a tap does: the editor opens on the item (absences open nothing).
    void activate();

    QString accessibleName() const override { return boundedText(m_item.title); }
    void paint(QPainter &painter) const override;
    bool mousePress(QMouseEvent *event) override;
    void mouseMove(QMouseEvent *event) override;
    void mouseRelease(QMouseEvent *event) override;
    void contextMenu(const QPoint &globalPos) override;
    void setHovered(bool hovered) override;
    Qt::CursorShape cursorAt(QPointF point) const override;
    void modifiersChanged(Qt::KeyboardModifiers modifiers) override;
    void cancelInteraction() override;
    bool isBusy() const override { return m_saving || isDragging(); }

Q_SIGNALS:
    // After a drop's change has been sent (or refused, or put back).
    void commitEnded(bool saved);

private:
    enum class Gesture { none, pressed, moving, resizing };

    void relayout();
    // The texts are laid out when a paint first needs them: most blocks of a
    // crowded week are too narrow to show any.
    void textsChanged() { m_textsStale = true; }
    void prepareTexts() const;
    void ensureTexts() const;
    void putBack();
    void drop(Qt::KeyboardModifiers modifiers);
    void send(BlockCommits::Plan plan);
    void setSaving(bool saving);
    void paintSpinner(QPainter &painter) const;

    DaysGrid &m_days;
    Sprint m_item;
    BlockLayout::ItemTimes m_times;
    GridGeometry m_geometry;
    BlockLayout::EventBlock m_block;
    double m_dragOffset = 0;
    bool m_hovered = false;

    // The gesture, and the item as it was when it began.
    Gesture m_gesture = Gesture::none;
    bool m_onHandle = false;
    QPointF m_pressPoint;
    // Made at a press: most blocks are never touched.
    std::unique_ptr<Sprint> m_orig;
    BlockLayout::ItemTimes m_origTimes;
    BlockDrag::MoveTarget m_moveTarget;
    BlockDrag::ResizeTarget m_resizeTarget;

    bool m_saving = false;
    QTimer *m_spin = nullptr;
    int m_spinStep = 0;

    // Laid out once per item, width and style, not at every paint.
    QColor m_check;
    BlockAppearance::FillStyle m_fill;
    mutable BlockAppearance::InvertedFill m_inverted;
    mutable QRect m_brushRect;
    quint64 m_styleGeneration = 0;
    mutable bool m_textsStale = true;
    mutable QSizeF m_textsSize;
    mutable BlockTextLayout::Layout m_texts;
    mutable QStaticText m_title;
    mutable QStaticText m_second;
    mutable QStaticText m_time;
    mutable bool m_hasSecond = false;
    mutable std::optional<std::optional<QUrl>> m_meeting; // found when first needed
};
