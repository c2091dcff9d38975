#include "shell/PeopleChips.h"

#include "kit/ButtonAccessibility.h"
#include "kit/Palette.h"
#include "kit/WindowRules.h"
#include "platform/DisplayText.h"
#include "platform/KeyValueStore.h"
#include "platform/Settings.h"
#include "service/Caches.h"
#include "service/QuorvelAPI.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QFont chipFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(qMax(7.0, base.pointSizeF() - 1)); // a size under the body text
    return font;
}

// The widest a chip's name is drawn: the start of a longer one, cut with
// "…", so that one pseudo does not push the toolbar's controls out of sight.
constexpr int maxNameWidth = 200;

bool darkScheme(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

PersonChip::PersonChip(QuorvelAPI &client, const User &user, QWidget *parent)
    : QAbstractButton(parent)
    , m_client(client)
    , m_user(user)
{
    ButtonAccessibility::install();
    // A pseudo may be of any length: the chip shows and names its start. The
    // selection and the colours keep to the whole pseudo.
    setText(displayExcerpt(user.pseudo));
    setAccessibleName(text());
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    syncChecked();
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_client.setSelectPeople(WindowRules::toggledPerson(m_client.selectPeople(), m_user));
        syncChecked();
    });
    connect(&m_client, &QuorvelAPI::selectPeopleChanged, this, &PersonChip::syncChecked);
    // The stored colours change with a published colour reload.
    connect(&m_client, &QuorvelAPI::usersColorsChanged, this, qOverload<>(&QWidget::update));
}

bool PersonChip::isSelected() const
{
    return m_client.selectPeople().contains(m_user);
}

QColor PersonChip::color() const
{
    const quint64 revision = m_client.defaults().revision(CacheKeys::usersColorData);
    if (m_colorRevision != revision) {
        m_color = WindowRules::chipColor(m_client.storedUsersColors(), m_user.pseudo);
        m_colorRevision = revision;
    }
    return m_color;
}

void PersonChip::syncChecked()
{
    setChecked(isSelected());
    update();
}

QSize PersonChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont(font()));
    return QSize(std::min(metrics.horizontalAdvance(text()), maxNameWidth) + 30, metrics.height() + 4);
}

QString PersonChip::shownName() const
{
    const QFontMetrics metrics(chipFont(font()));
    const int room = width() - 30;
    // The width the chip was given for a name that fits is its rounded
    // advance, which eliding may find a fraction too narrow: such a name is
    // drawn whole.
    return metrics.horizontalAdvance(text()) <= room ? text() : metrics.elidedText(text(), Qt::ElideRight, room);
}

void PersonChip::paintEvent(QPaintEvent *)
{
    // The chip is drawn whole first, then laid on the toolbar at its opacity
    // and blend: over a light window its white text lets the toolbar show through.
    const qreal ratio = devicePixelRatioF();
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        // The capsule is as tall as the text; the whole rectangle takes the clicks.
        const QSize hint = sizeHint();
        const QRectF capsule(0, (height() - hint.height()) / 2.0, width(), hint.height());
        QPainterPath path;
        path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        p.fillPath(path, color());
        p.setFont(chipFont(font()));
        p.setPen(Palette::white());
        p.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, shownName());
    }
    QPainter p(this);
    p.setCompositionMode(WindowRules::chipCompositionMode(darkScheme(palette())));
    p.setOpacity(WindowRules::chipOpacity(isSelected()));
    p.drawImage(QPointF(0, 0), layer);
}

PeopleChips::PeopleChips(QuorvelAPI &client, QWidget *parent)
    : QWidget(parent)
    , m_client(client)
    , m_layout(new QHBoxLayout(this))
{
    setAccessibleName(QStringLiteral("Personnes"));
    m_layout->setContentsMargins(4, 0, 4, 0);
    m_layout->setSpacing(6);
    connect(&m_client, &QuorvelAPI::usersChanged, this, &PeopleChips::rebuild);
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        if (key == QLatin1String(Keys::userEntity.name))
            rebuild();
    });
    rebuild();
}

QList<PersonChip *> PeopleChips::chips() const
{
    return findChildren<PersonChip *>(QString(), Qt::FindDirectChildrenOnly);
}

void PeopleChips::rebuild()
{
    for (PersonChip *chip : chips())
        delete chip;
    for (const User &user : WindowRules::chipPeople(m_client.users(), userEntity()))
        m_layout->addWidget(new PersonChip(m_client, user, this));
    updateGeometry();
}
