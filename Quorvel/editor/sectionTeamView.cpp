/*
 * Builds the team section: a firm picker above a single row of TeamChip buttons that scrolls
 * sideways, one chip per person of the chosen firm. The chosen people are held by EditorModel and
 * the chips only mirror them. A tap goes through TeamRules::toggled into setSelectPeople, and the
 * model's selectPeopleChanged signal comes back into showSelection, which sets each chip's checked
 * state. Picking a firm, or a change in the client's users, rebuilds the whole row, and the row's
 * height is refitted whenever the chips or the scroll area's width change.
 */
#include "editor/sectionTeamView.h"

#include "kit/FirmLabel.h"
#include "kit/WindowRules.h"
#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "editor/TeamRules.h"
#include "platform/DisplayText.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// ---- TeamChip ----

namespace {

// Space between a chip's edge and its text, applied on each side in sizeHint.
constexpr int chipPaddingX = 15;
constexpr int chipPaddingY = 2;

} // namespace

TeamChip::TeamChip(const User &user, const QColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_user(user)
    , m_color(color)
    , m_shown(displayExcerpt(user.pseudo))
{
    // The pseudo is painted, not set as the button's text: an "&" in it would
    // become a keyboard shortcut. Of a pseudo of any length, its start.
    setAccessibleName(m_shown);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

qreal TeamChip::chipOpacity() const
{
    return isChecked() ? 1.0 : 0.3;
}

QFont TeamChip::chipFont() const
{
    // The font changes with the checked state, which is why sizeHint measures with the headline
    // style and not with this.
    return EditorControls::font(isChecked() ? EditorControls::TextStyle::headline : EditorControls::TextStyle::caption);
}

QSize TeamChip::sizeHint() const
{
    // Sized for the larger of the two styles, so that a tap does not move the row.
    const QFontMetrics headline(EditorControls::font(EditorControls::TextStyle::headline));
    // A pseudo 60 pixels wide in the headline font gives a chip 60 + 2 × 15 = 90 pixels wide, and
    // as tall as the font plus 2 × 2.
    return QSize(headline.horizontalAdvance(m_shown) + 2 * chipPaddingX, headline.height() + 2 * chipPaddingY);
}

void TeamChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to the fill, the focus ring and the text alike, so an unchosen chip
    // fades as a whole.
    p.setOpacity(chipOpacity());
    QPainterPath capsule;
    const QRectF r = QRectF(rect());
    // A corner radius of half the height turns both ends into full semicircles.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, m_color);
    // The focus policy set in the constructor gives focus only through Tab, so this ring marks
    // keyboard navigation.
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawPath(capsule);
    }
    p.setFont(chipFont());
    p.setPen(isChecked() ? Qt::white : Qt::black);
    p.drawText(rect(), Qt::AlignCenter, m_shown);
}

// ---- sectionTeamView ----

sectionTeamView::sectionTeamView(EditorModel &model, bool multiUser, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_multiUser(multiUser)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *box = new SectionBox(QStringLiteral("Équipe"), this);
    outer->addWidget(box);

    // Only firms that firmLabel names get a segment; the int value is the EntityType itself, cast
    // back in the picked handler.
    QList<QPair<int, QString>> segments;
    for (const EntityType e : Entity::allCases()) {
        if (const auto label = firmLabel(e))
            segments.append({int(e), *label});
    }
    m_picker = new SegmentedPicker(QStringLiteral("Entreprise"), segments, this);
    connect(m_picker, &SegmentedPicker::picked, this, [this](int value) { setEntity(EntityType(value)); });
    box->rows()->addWidget(m_picker);

    // One row that does not wrap: it scrolls sideways when the firm is large.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAccessibleName(QStringLiteral("Personnes"));
    m_chipRow = new QWidget(m_scroll);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 2, 0, 2);
    m_chipLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setWidget(m_chipRow);
    // The card shows through: the scroll area paints nothing of its own.
    m_chipRow->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The filter lets the scroll area's resizes reach fitHeight, because whether the row overflows
    // depends on that width.
    m_scroll->installEventFilter(this);
    box->rows()->addWidget(m_scroll);

    // m_entity starts as tessaro, so the picker first shows that firm; appear later switches it to
    // the user's own.
    m_picker->setCurrent(int(m_entity));
    // A change in the user list rebuilds the chips, while a change in the selection only re-checks
    // them.
    connect(&m_model.client(), &QuorvelAPI::usersChanged, this, &sectionTeamView::rebuildChips);
    connect(&m_model, &EditorModel::selectPeopleChanged, this, &sectionTeamView::showSelection);
    rebuildChips();
}

void sectionTeamView::appear()
{
    setEntity(userEntity());
    // A firm without a label has no segment, so the picker is cleared with nullopt while the chips
    // still show that firm's people.
    m_picker->setCurrent(firmLabel(m_entity) ? std::optional<int>(int(m_entity)) : std::nullopt);
    const QString userName = Settings::instance().string(Keys::userName);
    // When TeamRules gives no starting selection, the model's current selection is left untouched.
    if (const auto selection = TeamRules::initialSelection(m_model.client().users(), m_model.sprint(), userName))
        m_model.setSelectPeople(*selection);
}

void sectionTeamView::setEntity(EntityType entity)
{
    // Passing the firm already shown, as appear may do, costs no rebuild.
    if (entity == m_entity)
        return;
    // Only the chips shown change: people of another firm stay chosen.
    m_entity = entity;
    rebuildChips();
}

QList<TeamChip *> sectionTeamView::chips() const
{
    // The chips are parented to m_chipRow and deleted in rebuildChips, so this list always matches
    // the current row.
    return m_chipRow->findChildren<TeamChip *>(Qt::FindDirectChildrenOnly);
}

void sectionTeamView::rebuildChips()
{
    // takeAt(0) until it returns null empties the layout; deleting the item's widget destroys the
    // old chip itself, not only its place.
    while (QLayoutItem *item = m_chipLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QHash<QString, QColor> colors = m_model.client().storedUsersColors();
    for (const User &user : TeamRules::usersOfEntity(m_model.client().users(), m_entity)) {
        auto *chip = new TeamChip(user, WindowRules::chipColor(colors, user.pseudo), m_chipRow);
        // The lambda holds a copy of user and reads the model's selection at click time, so each
        // tap toggles against the current selection.
        connect(chip, &TeamChip::clicked, this, [this, user] {
            m_model.setSelectPeople(TeamRules::toggled(m_model.selectPeople(), user, m_multiUser));
        });
        m_chipLayout->addWidget(chip);
        chip->show();
    }
    // New chips start unchecked, so the selection is applied to them before the height is fitted.
    showSelection();
    fitHeight();
}

void sectionTeamView::fitHeight()
{
    // Room for the scroll bar only when the row is wider than the card.
    const bool overflows = m_chipRow->sizeHint().width() > m_scroll->width();
    // A row 400 pixels wide in a scroll area 300 wide gets the bar's height added; a row 250 wide
    // gets none.
    const int bar = overflows ? m_scroll->horizontalScrollBar()->sizeHint().height() : 0;
    m_scroll->setFixedHeight(m_chipRow->sizeHint().height() + bar);
}

bool sectionTeamView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll && event->type() == QEvent::Resize)
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

void sectionTeamView::showSelection()
{
    for (TeamChip *chip : chips()) {
        // Whether a chip is checked depends on how User compares in contains.
        chip->setChecked(m_model.selectPeople().contains(chip->user()));
        chip->update();
    }
}
