#pragma once

#include "platform/DisplayText.h"
#include "service/Reservation.h"
#include "week/BlockLayout.h"
#include "week/BlockTextLayout.h"
#include "week/GridBlock.h"

#include <QCoroTask>

class DaysGrid;
class QMenu;

// The block of one vehicle booking: brown, at its day and start, as tall as it
// lasts, with its title and the booked person's pseudo. Its menu deletes the
// booking on the service after a confirmation; the block goes when the
// service has accepted. It keeps the booking it was made with.
class ReservationView : public GridBlock
{
    Q_OBJECT

public:
    ReservationView(DaysGrid &days, TimeGrid &grid, const Reservation &booking);

    const Reservation &reservation() const { return m_booking; }
    // `fontSize`: the "fontSize" setting, read once for all the bookings.
    void place(const GridGeometry &geometry, double fontSize);
    const BlockLayout::BookingBlock &block() const { return m_block; }
    // The booked person's pseudo: the first user with the booking's
    // assign_to as id; empty when none.
    QString personPseudo() const;
    // Where the title and the person go (block coordinates), as of the last
    // placing.
    const BlockTextLayout::Layout &textLayout() const { return m_texts; }

    QMenu *makeMenu();
    // Asks, then deletes (the menu's "Supprimer").
    void requestDelete();

    QString accessibleName() const override { return boundedText(m_booking.title); }
    void paint(QPainter &painter) const override;
    bool mousePress(QMouseEvent *event) override;
    void contextMenu(const QPoint &globalPos) override;

Q_SIGNALS:
    void deletionEnded();

private:
    QCoro::Task<> deleteReservationTask();

    DaysGrid &m_days;
    Reservation m_booking;
    BlockLayout::BookingBlock m_block;
    // What its texts were last laid out with, and where they went.
    double m_fontSize = 0;
    QString m_person; // as shown: the start of a pseudo of any length
    QSizeF m_textsSize;
    BlockTextLayout::Layout m_texts;
};
