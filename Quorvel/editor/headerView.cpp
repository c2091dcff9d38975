#include "editor/headerView.h"

#include "kit/Palette.h"
#include "kit/WindowRules.h"
#include "editor/EditorControls.h"
#include "editor/EditorIcons.h"
#include "editor/EditorModel.h"
#include "platform/Alerts.h"
#include "platform/Browser.h"
#include "service/QuorvelAPI.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace {

constexpr int iconSide = 24;
constexpr int buttonPadding = 15;
// A service's message of any length takes at most these lines; the rest is
// in its tooltip.
constexpr int messageLines = 3;

const QString alertTitle = QStringLiteral("Changements non sauvegardés");
const QString alertMessage = QStringLiteral("Des modifications ont été effectuées. Voulez-vous quitter sans les enregistrer ?");
const QString stayButton = QStringLiteral("Annuler");
const QString leaveButton = QStringLiteral("Quitter");

QToolButton *paddedButton(QWidget *parent, const QIcon &icon, const QString &help)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setFixedSize(iconSide + 2 * buttonPadding, iconSide + 2 * buttonPadding);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

headerView::headerView(EditorModel &model, std::function<void()> cancel, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_cancel(std::move(cancel))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    m_logo = paddedButton(this, EditorIcons::logo(), QStringLiteral("Suivi des temps"));
    connect(m_logo, &QToolButton::clicked, this, &headerView::openTimeTracking);
    row->addWidget(m_logo);

    m_message = new MessageLine(messageLines, this);
    m_message->setMinimumHeight(40);
    m_message->setContentsMargins(8, 0, 8, 0);
    m_message->setAccessibleName(QStringLiteral("Message"));
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, Palette::red());
    m_message->setPalette(red);
    row->addWidget(m_message, 1);
    row->addStretch();

    const QIcon xmark = EditorIcons::symbol(QStringLiteral("xmark"), palette().color(QPalette::WindowText));
    m_close = paddedButton(this, xmark, QStringLiteral("Fermer"));
    m_close->setIconSize(QSize(18, 18));
    connect(m_close, &QToolButton::clicked, this, &headerView::closeEditor);
    row->addWidget(m_close);

    connect(&m_model, &EditorModel::messageChanged, this, &headerView::showMessage);
    keepRoomForTheMessage();
    showMessage();
}

void headerView::keepRoomForTheMessage()
{
    // The row is as tall with a message of three lines as without one: the
    // sections below stay where they are when a message comes or goes.
    setMinimumHeight(std::max(iconSide + 2 * buttonPadding, m_message->mostHeight()));
}

void headerView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        keepRoomForTheMessage();
}

void headerView::showMessage()
{
    // Hidden while there is nothing to say; the row keeps its height.
    const QString text = m_model.message().value_or(QString());
    m_message->setMessage(text);
    // A screen reader reads a label by its name: the name is the error itself.
    m_message->setAccessibleName(text.isEmpty() ? QStringLiteral("Message") : text);
    m_message->setVisible(m_model.message().has_value());
}

void headerView::openTimeTracking()
{
    if (const auto page = WindowRules::servicePage(m_model.client().config().serviceUrl, QStringLiteral("/suivi_temps.php")))
        Browser::open(*page);
}

void headerView::closeEditor()
{
    if (m_showAlertCancel)
        return;
    if (!m_model.hasUnsavedChanges()) {
        m_cancel();
        return;
    }
    askBeforeLeaving();
}

QCoro::Task<> headerView::askBeforeLeaving()
{
    m_showAlertCancel = true;
    QPointer<headerView> self(this);
    // "Annuler" keeps the sheet and its edits: Escape and Return answer it.
    const QList<AlertButton> buttons{AlertButton{.text = stayButton, .role = AlertRole::cancel, .isDefault = true},
                                     AlertButton{.text = leaveButton, .role = AlertRole::destructive}};
    const int answer = co_await Alerts::ask(alertTitle, alertMessage, buttons);
    if (!self)
        co_return;
    m_showAlertCancel = false;
    if (answer == 1)
        m_cancel();
}
