/*
 * Lays out, draws and deletes the block of one vehicle booking on the week grid. place puts the
 * block at its day and time from the geometry, and measures the title and the person's pseudo
 * again only when the font size, the shown pseudo or the block size has changed. paint fills the
 * rounded block in plus darker and draws the texts from that cached layout. The context menu leads
 * to requestDelete, which asks for confirmation in a task and then runs deleteReservationTask.
 * That task calls the service, drops the booking from the client's list on success, or toggles a
 * reload and shows an alert on failure. Both asynchronous paths hold QPointer guards, because the
 * view or the grid may be destroyed during an await.
 */
#include "week/ReservationView.h"

#include "kit/Palette.h"
#include "kit/UserSettings.h"
#include "kit/WindowState.h"
#include "platform/Alerts.h"
#include "platform/Console.h"
#include "platform/DisplayText.h"
#include "platform/Errors.h"
#include "platform/Icons.h"
#include "platform/Task.h"
#include "service/QuorvelAPI.h"
#include "week/BandItems.h"
#include "week/DaysGrid.h"
#include "week/PlusDarker.h"
#include "week/ScopeDecision.h"
#include "week/TimeGrid.h"
#include "week/WeekOperations.h"
#include "week/WriteReports.h"

#include <QMenu>
#include <QPainter>
#include <QPointer>


namespace {

// Writes each id map as ["key": value, …], an empty map as [:], and wraps them all in one outer
// list; for example {"id": 7} gives [["id": 7]].
QString idListText(const QList<QMap<QString, qint64>> &ids)
{
    QStringList entries;
    for (const auto &map : ids) {
        QStringList pairs;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            pairs.append(u'"' + it.key() + QStringLiteral("\": ") + QString::number(it.value()));
        entries.append(pairs.isEmpty() ? QStringLiteral("[:]") : u'[' + pairs.join(QLatin1String(", ")) + u']');
    }
    return u'[' + entries.join(QLatin1String(", ")) + u']';
}

// Quotes both keys and values, so {"error": "x"} gives ["error": "x"]; an empty map gives [:].
QString messageText(const QMap<QString, QString> &message)
{
    if (message.isEmpty())
        return QStringLiteral("[:]");
    QStringList pairs;
    for (auto it = message.constBegin(); it != message.constEnd(); ++it)
        pairs.append(u'"' + it.key() + QStringLiteral("\": \"") + it.value() + u'"');
    return u'[' + pairs.join(QLatin1String(", ")) + u']';
}

} // namespace

ReservationView::ReservationView(DaysGrid &days, TimeGrid &grid, const Reservation &booking)
    : GridBlock(grid)
    , m_days(days)
    , m_booking(booking)
{
    console(QStringLiteral("init resa view"));
}

void ReservationView::place(const GridGeometry &geometry, double fontSize)
{
    m_block = BlockLayout::layoutBooking(m_booking, geometry);
    // A booking on a weekend has no column: it is not drawn at all.
    setRect(BlockLayout::pixelRect(m_block.rect), m_block.placed);
    // A new size, font size or a renamed person lays the texts out again.
    const QString person = displayExcerpt(personPseudo());
    // If none of the three remembered inputs differs, the measuring and the repaint are skipped.
    if (fontSize != m_fontSize || person != m_person || rect().size() != m_textsSize) {
        m_fontSize = fontSize;
        m_person = person;
        m_textsSize = rect().size();
        const BlockTextLayout::FontMeasure title(bandFont(grid().font(), m_fontSize, QFont::Medium));
        const BlockTextLayout::FontMeasure detail(bandFont(grid().font(), m_fontSize - 2, QFont::Light, true));
        BlockTextLayout::Texts texts;
        texts.title = displayExcerpt(m_booking.title);
        texts.second = m_person;
        // The person's line sits a little under the title.
        texts.secondGap = 2;
        m_texts = BlockTextLayout::layOut(m_textsSize, texts, {title, detail, detail});
        update();
    }
}

QString ReservationView::personPseudo() const
{
    // Without assign_to there is no one to look up; the users are then scanned in order, and the
    // first matching id wins.
    if (!m_booking.assign_to)
        return {};
    for (const User &u : m_days.client().users()) {
        if (u.id == *m_booking.assign_to)
            return u.pseudo;
    }
    return {};
}

void ReservationView::paint(QPainter &p) const
{
    p.save();
    // Brown under 15 % black in multiply is brown × 0.85; that fill goes onto
    // the rows in plus darker.
    const QColor brown = Palette::brown();
    const QColor fill = QColor::fromRgbF(brown.redF() * 0.85f, brown.greenF() * 0.85f, brown.blueF() * 0.85f);
    // The fill comes before any clip or text, so the texts land on top of it; the corners are cut
    // with a 5-pixel radius at full opacity.
    PlusDarker::fillRoundedRect(p, rect().toRect(), 5, QBrush(PlusDarker::inverted(fill)));
    // The texts are drawn with TextDontClip, so this clip is what keeps them inside the block.
    p.setClipRect(rect());
    // The text rectangles are in block coordinates and are shifted by the block's top-left corner.
    const QPointF at = rect().topLeft();
    constexpr int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    p.setPen(Qt::white);
    if (m_texts.title.shown) {
        p.setFont(bandFont(grid().font(), m_fontSize, QFont::Medium));
        p.drawText(m_texts.title.rect.translated(at), textFlags, m_texts.title.text);
    }
    if (m_texts.second.shown) {
        p.setFont(bandFont(grid().font(), m_fontSize - 2, QFont::Light, true));
        p.drawText(m_texts.second.rect.translated(at), textFlags, m_texts.second.text);
    }
    p.restore();
}

bool ReservationView::mousePress(QMouseEvent *)
{
    return false; // no drag, no tap
}

QMenu *ReservationView::makeMenu()
{
    QPointer<ReservationView> self(this);
    // The menu's parent is the days grid rather than this view, so the view can be destroyed while
    // the menu is open; the guarded lambda then does nothing.
    auto *menu = new QMenu(&m_days);
    // Each contextMenu call builds a new menu, and WA_DeleteOnClose frees it once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(Icons::symbol(QStringLiteral("trash")), QStringLiteral("Supprimer"));
    connect(remove, &QAction::triggered, menu, [self] {
        if (self)
            self->requestDelete();
    });
    return menu;
}

void ReservationView::contextMenu(const QPoint &globalPos)
{
    makeMenu()->popup(globalPos);
}

void ReservationView::requestDelete()
{
    QPointer<ReservationView> self(this);
    const QString message = QStringLiteral("Êtes-vous sûr de vouloir supprimer cette réservation ? \n\n")
        + boundedText(m_booking.title) + QStringLiteral("\n\n Cette action est irréversible.");
    // The task lets requestDelete return at once. self is checked again after the answer because
    // the view may be gone by then.
    startTask([self, message]() -> QCoro::Task<> {
        const QList<AlertButton> buttons = ScopeDecision::plainDeleteButtons();
        const int answer = co_await Alerts::ask(ScopeDecision::deleteTitle, message, buttons);
        // With the userAlone scope only the plain buttons apply, so only the delete button
        // confirms; any other answer, or an index out of range, stops here.
        if (!self || ScopeDecision::deleteChoice(ScopeDecision::Scope::userAlone, answer)
                         != ScopeDecision::DeleteChoice::confirm)
            co_return;
        co_await self->deleteReservationTask();
    });
}

QCoro::Task<> ReservationView::deleteReservationTask()
{
    QPointer<ReservationView> self(this);
    QPointer<DaysGrid> grid(&m_days);
    // The id and the title text are copied before the first await and are used after it.
    const QString id = m_booking.id;
    const QString what = QStringLiteral("la réservation « ") + boundedText(m_booking.title) + QStringLiteral(" »");
    // An id that does not parse as a whole number never reaches the service and is recorded as
    // refused.
    const std::optional<int> number = UserSettings::parseWholeNumber(id);
    // A booking is one person's: its report names nobody.
    const QString nobody;
    DeletionReport report;
    if (!number) {
        console(QStringLiteral("❌ Erreur de suppression : identifiant invalide ") + id);
        report.refuse(nobody, QStringLiteral("identifiant invalide ") + id);
    } else {
        WeekOperations &operations = m_days.operations();
        DeleteResponse answer;
        std::exception_ptr error;
        // A failure is kept as an exception_ptr and handled after the try, once the grid is known
        // to still exist.
        try {
            answer = co_await operations.deleteReservation(*number);
        } catch (...) {
            error = std::current_exception();
        }
        // If the grid is gone, nothing more happens, and deletionEnded is not emitted.
        if (!grid)
            co_return;
        if (error) {
            console(QStringLiteral("Erreur lors de la suppression : ") + exceptionDetail(error));
            report.note(nobody, error);
        } else if (report.note(nobody, answer)) {
            console(QStringLiteral("✅ Sprint supprimé avec succès : ") + idListText(answer.id));
            QuorvelAPI &api = grid->client();
            QList<Reservation> bookings = api.reservations();
            if (bookings.removeIf([&id](const Reservation &r) { return r.id == id; }) > 0)
                api.setReservations(bookings);
        } else {
            console(QStringLiteral("❌ Erreur de suppression : ")
                    + messageText(answer.message.value_or(QMap<QString, QString>{})));
        }
    }
    if (!report.clean()) {
        // The bookings are read again (the vehicle display reloads only
        // them), and the user is told.
        grid->state().toggleReload();
        const WriteReports::Alert alert = WriteReports::failedDeletion(what, report);
        const QStringList ok{WriteReports::okButton};
        co_await Alerts::ask(alert.title, alert.message, ok);
        // The alert is another await, so the grid is checked again before going on.
        if (!grid)
            co_return;
    }
    // The signal is emitted whatever the outcome, as long as the view still exists.
    if (self)
        Q_EMIT self->deletionEnded();
}
