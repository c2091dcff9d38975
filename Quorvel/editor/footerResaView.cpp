/*
 * Renders the booking footer, whose single "Ajouter" button is enabled by
 * EditorRules::bookingEnabled and rechecked whenever the people, the project validity or the
 * saving flag changes. A click creates the reservation through the client. A thrown error or a
 * refusal turns the saving flag off and puts a message on the message line. On success the
 * returned id goes into the item, the week's reservations are fetched again, and only then is the
 * result callback called.
 */
#include "editor/footerResaView.h"

#include "kit/Palette.h"
#include "editor/EditorControls.h"
#include "editor/EditorModel.h"
#include "editor/EditorRules.h"
#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "service/QuorvelAPI.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace {

// The room id sent with every booking this footer creates.
constexpr qint64 vehicleRoom = 1;

} // namespace

footerResaView::footerResaView(EditorModel &model, std::function<void()> result, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_result(std::move(result))
{
    auto *row = new QHBoxLayout(this);
    // No padding of its own; 10 around the button.
    row->setContentsMargins(10, 10, 10, 10);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addStretch();
    m_add = new QPushButton(QStringLiteral("Ajouter"), this);
    m_add->setAccessibleName(m_add->text());
    EditorControls::makeProminent(m_add, Palette::purple());
    // The button's state is checked again inside the click, so a disabled button never starts a
    // booking.
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_add->isEnabled())
            createVehicleReservation();
    });
    row->addWidget(m_add);

    // Each of these three model signals re-evaluates the button.
    for (auto signal : {&EditorModel::selectPeopleChanged, &EditorModel::changeProjectIsValidChanged,
                        &EditorModel::savingChanged})
        connect(&m_model, signal, this, &footerResaView::showState);
    showState();
}

void footerResaView::showState()
{
    m_add->setEnabled(EditorRules::bookingEnabled(m_model.selectPeople(), m_model.changeProjectIsValid(),
                                                  m_model.isSaving()));
}

// Saving is turned on at the start, which disables the button through showEvent's signals, and the
// old message is cleared. The item and person are read before the await, so later edits do not
// change the request.
QCoro::Task<> footerResaView::createVehicleReservation()
{
    console(QStringLiteral("CREATE RESA"));
    m_model.setSaving(true);
    m_model.setMessage(std::nullopt);
    const Sprint item = m_model.sprint();
    const std::optional<qint64> person = EditorRules::bookingPersonId(m_model.selectPeople());
    QPointer<footerResaView> self(this);
    ReservationCreation answer;
    std::optional<QString> failure;
    try {
        answer = co_await m_model.client().createReservation(vehicleRoom, item.title, item.start_date, item.end_date,
                                                             item.start_hour, item.end_hour, person);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    // The footer may be deleted while the request is pending. The guard stops it from touching the
    // model after that.
    if (!self)
        co_return;
    if (failure) {
        m_model.setSaving(false);
        m_model.setMessage(QStringLiteral("Réservation impossible : ") + *failure);
        co_return;
    }
    co_await finishVehicleReservation(answer);
}

QCoro::Task<> footerResaView::finishVehicleReservation(ReservationCreation answer)
{
    if (!answer.success) {
        // The service's own words, of any length: they go into the message line.
        const QString reason = answer.message ? boundedText(*answer.message) : QStringLiteral("Réponse invalide");
        console(QStringLiteral("❌ Erreur création Resa : ") + reason);
        m_model.setSaving(false);
        m_model.setMessage(QStringLiteral("Réservation refusée : ") + reason);
        co_return;
    }
    // An answer without an id leaves the item's id as it was. A numeric id is stored as text.
    if (answer.id) {
        const QString id = QString::number(*answer.id);
        m_model.edit([&id](Sprint &s) { s.id = id; });
    }
    console(QStringLiteral("OK création Resa"));

    // The grid lists the week's bookings from the client: fetch them again so
    // that the new one shows. The item was drawn on the displayed week.
    QPointer<footerResaView> self(this);
    // The week to refresh is taken from the saved copy's start.
    const QDateTime week = m_model.sprintSave().startDateTime();
    try {
        // A failed refresh is only logged. The result is still reported.
        co_await m_model.client().fetchWeekReservations(week);
    } catch (...) {
        console(QStringLiteral("❌ fetchWeekReservations : ") + exceptionDetail(std::current_exception()));
    }
    if (!self)
        co_return;
    m_result();
}
