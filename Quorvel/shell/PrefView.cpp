/*
 * Builds the preferences panel in three sections and wires its controls two ways: the user's
 * clicks and steps write straight to Settings, or to UserSettings for the font size.
 * Settings::changed for the multi-user, striped and font-size keys re-reads those controls. The
 * re-read uses setChecked and Stepper::setValue, which emit neither clicked nor stepped, so
 * following a change never writes back. The visible hours and the working hours are read only when
 * the program shows the panel. The reset clears the client's cached data, then runs its alerts in
 * a coroutine task and emits resetFinished once they end.
 */
#include "shell/PrefView.h"

#include "kit/ButtonAccessibility.h"
#include "kit/CheckForUpdates.h"
#include "kit/DataReset.h"
#include "shell/GoogleAccountView.h"
#include "shell/HoursOffEditor.h"
#include "kit/Palette.h"
#include "shell/PanelWidgets.h"
#include "kit/PrefRules.h"
#include "shell/UserChoiceView.h"
#include "kit/UserSettings.h"
#include "platform/Alerts.h"
#include "platform/Console.h"
#include "platform/Settings.h"
#include "platform/Task.h"
#include "service/QuorvelAPI.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The working-hours editor's backdrop: a rounded gray card.
class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        // A rounded card of 10-pixel corners, filled with gray at 20% opacity.
        p.fillPath(shape, Palette::withOpacity(Palette::gray(), 0.2));
    }
};

QString fontSizeText(double)
{
    // The label ignores the value: the size is shown through the label's own font, set in
    // syncFontPreview.
    return QStringLiteral("Taille des typos");
}

QString calStartText(double slot)
{
    // Stepper values are doubles; the slot index is truncated to int before it is turned into a
    // time label.
    return QStringLiteral("Début: ") + PrefRules::slotLabel(int(slot));
}

QString calEndText(double slot)
{
    // The end of the last shown slot.
    return QStringLiteral("Fin: ") + PrefRules::slotLabel(int(slot) + 1);
}

} // namespace

PrefView::PrefView(QuorvelAPI &client, QWidget *parent)
    : QWidget(parent)
    , m_client(client)
{
    ButtonAccessibility::install();
    setObjectName(QStringLiteral("PrefView"));
    setAccessibleName(QStringLiteral("Préférences"));
    setMinimumWidth(260);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 12);
    layout->setSpacing(6);

    // ---- UTILISATEUR ----
    m_userHeader = new SectionHeader(QStringLiteral("UTILISATEUR"), QStringLiteral("gearshape"), true, this);
    m_userChoice = new UserChoiceView(m_client, this);
    m_userChoice->setVisible(false); // folded each time the panel is made
    layout->addWidget(m_userHeader);
    layout->addWidget(m_userChoice);
    // The header's toggled state alone shows or folds the user section.
    connect(m_userHeader, &QAbstractButton::toggled, m_userChoice, &QWidget::setVisible);

    // ---- CONFIGURATION ----
    layout->addWidget(new SectionHeader(QStringLiteral("CONFIGURATION"), QStringLiteral("calendar"), false, this));

    auto *switches = new QVBoxLayout;
    switches->setContentsMargins(8, 8, 8, 8);
    // The label is rebuilt from the switch's state, so the text always names the current mode.
    m_multiUser = new Switch(
        [](bool on) { return QStringLiteral("Mutliuser: ") + (on ? QStringLiteral("Fusionner") : QStringLiteral("Séparer")); },
        this);
    m_striped = new Switch(
        [](bool on) { return QStringLiteral("Mutliuser: ") + (on ? QStringLiteral("Rayures") : QStringLiteral("Dégradé")); },
        this);
    switches->addWidget(m_multiUser);
    switches->addWidget(m_striped);
    layout->addLayout(switches);

    auto *steppers = new QVBoxLayout;
    steppers->setContentsMargins(40, 10, 40, 10);
    m_fontSize = new Stepper(QStringLiteral("Taille des typos"), fontSizeText, PrefRules::fontSizeBounds, this);
    m_calStart = new Stepper(QStringLiteral("Début"), calStartText, PrefRules::calStartBounds, this);
    m_calEnd = new Stepper(QStringLiteral("Fin"), calEndText, PrefRules::calEndBounds, this);
    steppers->addWidget(m_fontSize);
    steppers->addWidget(m_calStart);
    steppers->addWidget(m_calEnd);
    layout->addLayout(steppers);

    auto *card = new Card(this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(8, 8, 8, 8);
    m_hoursOff = new HoursOffEditor(card);
    cardLayout->addWidget(m_hoursOff);
    layout->addWidget(card);

    m_reset = new QPushButton(QStringLiteral("Reset données"), this);
    m_reset->setAccessibleName(m_reset->text());
    makeProminent(m_reset);
    layout->addWidget(m_reset, 0, Qt::AlignHCenter);

    // ---- ENREGISTREMENT ----
    layout->addWidget(new SectionHeader(QStringLiteral("ENREGISTREMENT"), QStringLiteral("person"), false, this));
    // The update check is added only when an updater controller exists.
    if (Updater *updater = updaterController()) {
        auto *check = new CheckForUpdatesView(*updater, this);
        makeProminent(check);
        layout->addWidget(check, 0, Qt::AlignHCenter);
    }
    m_google = new GoogleAccountView(this);
    layout->addWidget(m_google);
    layout->addStretch(1);

    // Only the user's own changes write.
    connect(m_multiUser, &QAbstractButton::clicked, this,
            [](bool on) { Settings::instance().setValue(Keys::isMultiUser, on); });
    connect(m_striped, &QAbstractButton::clicked, this,
            [](bool on) { Settings::instance().setValue(Keys::isStripped, on); });
    connect(m_fontSize, &Stepper::stepped, this, [](double size) { UserSettings::storeFontSize(size); });
    connect(m_calStart, &Stepper::stepped, this,
            [](double slot) { Settings::instance().setValue(Keys::calHours, PrefRules::calHoursWithStart(int(slot))); });
    connect(m_calEnd, &Stepper::stepped, this,
            [](double slot) { Settings::instance().setValue(Keys::calHours, PrefRules::calHoursWithEnd(int(slot))); });
    connect(m_reset, &QPushButton::clicked, this, &PrefView::resetCloudCaches);

    // Follows changes made elsewhere (another panel, a test), without writing.
    connect(&Settings::instance(), &Settings::changed, this, [this](const QString &key) {
        // calHours is not followed here; the hours steppers are refreshed from it in showEvent.
        if (key == QLatin1String(Keys::isMultiUser.name) || key == QLatin1String(Keys::isStripped.name)
            || key == QLatin1String(Keys::fontSize.name))
            readSettings();
    });
    readSettings();
}

void PrefView::readSettings()
{
    Settings &settings = Settings::instance();
    m_multiUser->setChecked(settings.flag(Keys::isMultiUser));
    m_striped->setChecked(settings.flag(Keys::isStripped));
    m_fontSize->setValue(UserSettings::fontSize());
    syncFontPreview();
}

void PrefView::syncFontPreview()
{
    // The stepper's own label shows the size it sets.
    QFont font = m_fontSize->label()->font();
    // The preview never goes under the stepper's lower bound, so a stored size below the bound,
    // which the stepper shows as it is, does not shrink the label further.
    font.setPointSizeF(qMax(PrefRules::fontSizeBounds.low, m_fontSize->value()));
    m_fontSize->label()->setFont(font);
}

void PrefView::readCalHours()
{
    // Both hours steppers are set from one read of the stored hours.
    const UserSettings::CalHours hours = PrefRules::panelCalHours();
    m_calStart->setValue(hours.first);
    m_calEnd->setValue(hours.last);
}

void PrefView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // the window system's report of a showing already handled
    // The working hours are parsed again each time the program shows the panel, picking up values
    // stored while it was hidden.
    m_hoursOff->parseHoursOff();
    readCalHours();
}

void PrefView::resetCloudCaches()
{
    KeyValueStore &store = m_client.defaults();
    // Whether the reset reached the disk decides which alert follows.
    const bool written = DataReset::resetCloudCaches(store);
    // The alert outlives this call; the guard turns null if the panel is deleted while it is open.
    QPointer<PrefView> self(this);
    // The store is the client's, which outlives the panel.
    startTask([self, written, &store]() -> QCoro::Task<> {
        const QString title = QStringLiteral("Reset données");
        if (!written) {
            // The lists would come back from the disk at the next start:
            // announcing a reset would not be true.
            QStringList buttons;
            buttons.append(QStringLiteral("OK"));
            co_await Alerts::ask(title,
                                 QStringLiteral("Le reset des données n'a pas pu être enregistré : "
                                                "les données en cache n'ont pas été effacées du disque."),
                                 std::move(buttons));
        } else {
            // "Annuler" answers Escape and Return: a key alone never ends the program.
            QList<AlertButton> buttons;
            buttons.append(AlertButton{.text = QStringLiteral("Annuler"), .role = AlertRole::cancel, .isDefault = true});
            buttons.append(AlertButton{.text = QStringLiteral("Relancer l'application"), .role = AlertRole::destructive});
            const int answer = co_await Alerts::ask(
                title, QStringLiteral("Le reset des données à été effectué. L'application va redémarrer."),
                std::move(buttons));
            // Answer 1 is the second button, "Relancer l'application". The terminate callback is
            // passed only while the panel still exists; a failed relaunch gets its own alert.
            if (answer == 1 && !DataReset::relaunchApplication(store, self ? self->m_terminate : nullptr)) {
                QStringList ok;
                ok.append(QStringLiteral("OK"));
                co_await Alerts::ask(title, QStringLiteral("L'application n'a pas pu être relancée."), std::move(ok));
            }
        }
        // resetFinished is emitted only if the panel survived the alerts.
        if (self)
            Q_EMIT self->resetFinished();
    });
}
