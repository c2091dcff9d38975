/*
 * Lets the user pick their firm, then themselves. Firm segments, one per entity with a firm label,
 * store the user entity; below them is one UserRow per person of that entity, from
 * WindowRules::chipPeople. Clicking a row stores that person's id and pseudo and highlights the
 * row; the highlight follows m_selected, filled from the stored id each time the program shows the
 * view. A change of the stored entity, from here or elsewhere, resyncs the segments and rebuilds
 * the rows, and a change of the client's users rebuilds the rows.
 */
#include "shell/UserChoiceView.h"

#include "kit/ButtonAccessibility.h"
#include "kit/FirmLabel.h"
#include "kit/Palette.h"
#include "shell/PanelWidgets.h"
#include "kit/PrefRules.h"
#include "kit/UserSettings.h"
#include "kit/WindowRules.h"
#include "platform/DisplayText.h"
#include "platform/Settings.h"
#include "service/QuorvelAPI.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int rowPadding = 8;
constexpr qreal rowRadius = 8;

} // namespace

UserRow::UserRow(const User &user, QWidget *parent)
    : QAbstractButton(parent)
    , m_user(user)
{
    ButtonAccessibility::install();
    // Its start, for a pseudo of any length; choosing it stores the whole pseudo.
    setText(displayExcerpt(user.pseudo));
    setAccessibleName(text());
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize UserRow::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text's advance plus 8 pixels each side: a pseudo 60 pixels wide asks for 76.
    return QSize(metrics.horizontalAdvance(text()) + 2 * rowPadding, metrics.height() + 2 * rowPadding);
}

QSize UserRow::minimumSizeHint() const
{
    // Only the padding as minimum width, so the layout may narrow the row below its text.
    return QSize(2 * rowPadding, sizeHint().height());
}

void UserRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), rowRadius, rowRadius);
    // A checked row is filled with gray at 70%, any other at 10%.
    p.fillPath(shape, Palette::withOpacity(Palette::gray(), isChecked() ? 0.7 : 0.1));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect().adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

UserChoiceView::UserChoiceView(QuorvelAPI &client, QWidget *parent)
    : QWidget(parent)
    , m_client(client)
    , m_firms(new QButtonGroup(this))
    , m_rowsLayout(new QVBoxLayout)
{
    ButtonAccessibility::install();
    setAccessibleName(QStringLiteral("Utilisateur"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // One segment per case that has a firm label: the internal entity has none.
    auto *picker = new QHBoxLayout;
    picker->setSpacing(0);
    m_firms->setExclusive(false); // a stored internal entity checks no segment
    QList<std::pair<EntityType, QString>> segments;
    // Entities without a firm label get no segment, so segment indexes need not match entity
    // values.
    for (const EntityType entity : Entity::allCases()) {
        if (const std::optional<QString> label = firmLabel(entity))
            segments.append({entity, *label});
    }
    for (qsizetype i = 0; i < segments.size(); ++i) {
        auto *button = new QPushButton(segments.at(i).second, this);
        // The index and count of each segment decide its shape within the picker.
        makeSegment(button, int(i), int(segments.size()));
        button->setAccessibleName(button->text());
        // The button's id is the entity's integer value, which idClicked turns back into an
        // EntityType.
        m_firms->addButton(button, int(segments.at(i).first));
        picker->addWidget(button);
    }
    layout->addLayout(picker);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(3);
    layout->addLayout(m_rowsLayout);

    connect(m_firms, &QButtonGroup::idClicked, this, [this](int id) {
        UserSettings::storeUserEntity(EntityType(id));
        syncFirmPicker(); // also when the segment was already the stored one
    });
    connect(&m_client, &QuorvelAPI::usersChanged, this, &UserChoiceView::rebuildRows);
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(Keys::userEntity.name)) {
            syncFirmPicker();
            rebuildRows();
        }
    });
    syncFirmPicker();
    rebuildRows();
}

QList<UserRow *> UserChoiceView::rows() const
{
    return findChildren<UserRow *>(QString(), Qt::FindDirectChildrenOnly);
}

QAbstractButton *UserChoiceView::firmButton(EntityType entity) const
{
    return m_firms->button(int(entity));
}

void UserChoiceView::syncFirmPicker()
{
    const EntityType own = userEntity();
    // The group is not exclusive, so each segment is set explicitly; a stored entity with no
    // segment leaves all unchecked.
    for (QAbstractButton *button : m_firms->buttons())
        button->setChecked(m_firms->id(button) == int(own));
}

void UserChoiceView::rebuildRows()
{
    // Only direct children are rows, so the picker buttons survive the rebuild.
    for (UserRow *row : rows())
        delete row;
    for (const User &user : WindowRules::chipPeople(m_client.users(), userEntity())) {
        auto *row = new UserRow(user, this);
        // The user is captured by value, so the click still selects that person whatever the list
        // becomes.
        connect(row, &QAbstractButton::clicked, this, [this, user] { selectUser(user); });
        m_rowsLayout->addWidget(row);
    }
    // New rows start unchecked; the highlight is reapplied from m_selected.
    syncHighlight();
}

void UserChoiceView::syncHighlight()
{
    // With nothing selected, every row is unchecked.
    for (UserRow *row : rows())
        row->setChecked(m_selected && row->user() == *m_selected);
}

void UserChoiceView::selectUser(const User &user)
{
    // A repeated click on the selected person writes nothing, but re-checks the row that the click
    // toggled off.
    if (m_selected == user) {
        syncHighlight(); // a click on the highlighted row leaves it highlighted
        return;
    }
    m_selected = user;
    Settings &settings = Settings::instance();
    settings.setValue(Keys::userId, user.id);
    settings.setValue(Keys::userName, user.pseudo);
    syncHighlight();
}

void UserChoiceView::preselectUser()
{
    // A stored id not found among the client's users leaves the previous selection unchanged.
    const std::optional<User> stored =
        PrefRules::storedUser(m_client.users(), Settings::instance().string(Keys::userId));
    if (stored)
        m_selected = stored;
    syncHighlight();
}

void UserChoiceView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows made by the program preselect; the window system's own show reports are ignored.
    if (!event->spontaneous())
        preselectUser();
}
