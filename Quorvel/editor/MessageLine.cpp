#include "editor/MessageLine.h"

#include "editor/ClampedText.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace {

// The message without its blank lines (a stack trace's, or a text of line
// breaks only), which would take the few lines shown, nor the spaces and
// carriage returns that end its lines.
QString withoutBlankLines(const QString &text)
{
    QStringList kept;
    for (QStringView line : QStringView(text).split(u'\n')) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (!line.isEmpty())
            kept.append(line.toString());
    }
    return kept.join(u'\n');
}

// A word of the tooltip breaks after at most this many characters.
constexpr qsizetype tipWordRoom = 30;

// The tooltip of a message, as plain text in a paragraph: a tooltip that
// looks like markup is drawn as rich text, so the service's words go in
// escaped. As one paragraph, broken inside words too long for a line
// (zero-width spaces), it stays within about 80 characters' width and as
// many lines as a bounded text fills; its line breaks as spaces, so that a
// text of thousands of short lines does not make it taller than the screen.
QString tipOf(const QString &message)
{
    const QString flat = message.simplified();
    QString broken;
    broken.reserve(flat.size() + flat.size() / tipWordRoom + 1);
    qsizetype run = 0;
    for (qsizetype i = 0; i < flat.size(); ++i) {
        const QChar c = flat.at(i);
        broken.append(c);
        run = c.isSpace() ? 0 : run + 1;
        const bool more = i + 1 < flat.size() && !flat.at(i + 1).isSpace();
        if (run >= tipWordRoom && more && !c.isHighSurrogate()) {
            broken.append(QChar(0x200B));
            run = 0;
        }
    }
    return QStringLiteral("<p>") + broken.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

MessageLine::MessageLine(int maxLines, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines))
    , m_copy(new QAction(QStringLiteral("Copier"), this))
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(text()); });
    addAction(m_copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void MessageLine::setMessage(const QString &message)
{
    setText(message);
    setToolTip(message.isEmpty() ? QString() : tipOf(message));
    m_copy->setEnabled(!message.isEmpty());
    updateGeometry();
    update();
}

const QStringList &MessageLine::linesAt(int width) const
{
    const QMargins margins = contentsMargins();
    const int room = width - margins.left() - margins.right();
    if (room != m_laidWidth || text() != m_laidText || font() != m_laidFont) {
        m_laidLines = clampedLines(withoutBlankLines(text()), font(), room, m_maxLines, this);
        m_laidText = text();
        m_laidFont = font();
        m_laidWidth = room;
    }
    return m_laidLines;
}

QStringList MessageLine::shownLines() const
{
    return linesAt(width());
}

int MessageLine::heightOfLines(qsizetype count) const
{
    const QMargins margins = contentsMargins();
    const QString sample = QStringList(std::max<qsizetype>(1, count), QStringLiteral("X")).join(u'\n');
    return fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, sample).height() + margins.top()
        + margins.bottom();
}

int MessageLine::mostHeight() const
{
    return heightOfLines(m_maxLines);
}

int MessageLine::heightForWidth(int width) const
{
    return heightOfLines(linesAt(width).size());
}

QSize MessageLine::sizeHint() const
{
    // As wide as a short message, and no wider than a few words for a long
    // one: the row gives it the room it has.
    const QMargins margins = contentsMargins();
    const int textWidth = std::min(fontMetrics().horizontalAdvance(text().left(200)), 20 * fontMetrics().averageCharWidth());
    const int width = textWidth + margins.left() + margins.right();
    return QSize(width, std::max(minimumHeight(), heightForWidth(width)));
}

QSize MessageLine::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return QSize(4 * fontMetrics().averageCharWidth() + margins.left() + margins.right(),
                 std::max(minimumHeight(), heightOfLines(1)));
}

void MessageLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, linesAt(width()).join(u'\n'));
}
