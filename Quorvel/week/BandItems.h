#pragma once

#include "service/PostIt.h"
#include "service/Sprint.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <optional>

class DaysGrid;

// The status button of a post-it row: a filled check mark (status "0") or an
// empty circle (any other status), composed onto the row in plus darker.
class PostItStatusButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PostItStatusButton(QWidget *parent);
    void setDone(bool done);
    bool isDone() const { return m_done; }
    QSize sizeHint() const override { return {10, 10}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_done = false;
};

// One post-it of the header band: its status button, its text and the label
// of what it is linked to, on the tint of its person. The band shows the
// first line of each, cut at the column's width; the whole text is the row's
// tooltip and accessible description, up to a bound (a text that goes on
// past it ends with "…"), so that a post-it of any length is shown in
// bounded work and memory.
class PostItRow : public QWidget
{
    Q_OBJECT

public:
    PostItRow(DaysGrid &grid, QWidget *parent);

    void setPostIt(const PostIt &postit, const QColor &tint, const std::optional<QString> &linkLabel, double fontSize);
    const QString &postitId() const { return m_id; }
    QString text() const { return m_text; }
    std::optional<QString> linkLabel() const { return m_link; }
    // The text, then the link's label on a line of its own.
    QString wholeText() const;
    // What the row shows of its text: the first line, marked "…" when more
    // lines follow.
    const QString &shownLine() const { return m_shownLine; }
    QColor tint() const { return m_tint; }
    PostItStatusButton *statusButton() const { return m_status; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QFont textFont() const;
    QFont linkFont() const;

    DaysGrid &m_grid;
    PostItStatusButton *m_status;
    QString m_id;
    QString m_text;
    std::optional<QString> m_link;
    // The first lines of the two, as drawn (laid out and painted often).
    QString m_shownLine;
    QString m_shownLink;
    QColor m_tint;
    double m_fontSize = 12;
};

// One all-day item of the header band: its hours and title, its project and
// proposal titles, on its person's colour (red in check mode), each line cut
// at the column's width and all of them in its tooltip and accessible
// description (each up to the same bound as a post-it's text). A tap opens
// the editor; its menu offers "Mettre au planning" and "Supprimer", both
// acting on the item as it was when the menu opened.
class AllDayChip : public QWidget
{
    Q_OBJECT

public:
    AllDayChip(DaysGrid &grid, QWidget *parent);

    void setItem(const Sprint &item, const std::optional<QColor> &fill, const std::optional<QString> &project,
                 const std::optional<QString> &proposal, double fontSize);
    const Sprint &item() const { return m_item; }
    std::optional<QColor> fill() const { return m_fill; }
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;
    // The texts the chip draws: its title line, then the project's and the
    // proposal's titles when known.
    const QStringList &lines() const { return m_lines; }
    // Where each of lines() is drawn, in the chip, top to bottom: one line
    // each, never over another (fonts with tall ascenders included).
    QList<QRect> lineRects() const;

    // The menu as the chip offers it (tests trigger its actions).
    class QMenu *makeMenu();
    // What a tap does: the editor opens on the item.
    void activate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QFont titleFont() const;
    QFont detailFont() const;

    DaysGrid &m_grid;
    Sprint m_item;
    std::optional<QColor> m_fill;
    // The texts as shown (lines()), and the first line of each, as drawn.
    QStringList m_lines{QString()};
    QStringList m_shownLines{QString()};
    double m_fontSize = 12;
    bool m_hovered = false;
    bool m_pressed = false;
};

// Text sizes of the band, in device-independent pixels, never below 1.
QFont bandFont(const QFont &base, double size, QFont::Weight weight, bool italic = false);
