/*
 * Picks a block on the week's grid and drags it with simulated mouse events, timing the exchange
 * from the release to the last paint. It then checks that the block is drawn where it was dropped.
 * choose must run before move, which looks the block up by the stored id. A forward move followed
 * by a backward one returns the block home, because the backward check expects the date and hour
 * stored when it was chosen.
 */
#include "BlockMoves.h"

#include "BenchApp.h"
#include "EventLoopWaits.h"

#include "week/DaysGrid.h"
#include "week/EventView.h"
#include "week/GridGeometry.h"
#include "week/TimeGrid.h"

#include <QPointer>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "block move: %s\n", qPrintable(why));
    std::exit(1);
}

// Shifts an "HH:mm" text by whole hours, for example "10:15" with 1 gives "11:15".
QString shifted(const QString &hour, int hours)
{
    return QTime::fromString(hour, QStringLiteral("HH:mm")).addSecs(hours * 3600).toString(QStringLiteral("HH:mm"));
}

} // namespace

BlockMoves::BlockMoves(BenchApp &app, TimeGrid &rows, DelayRelay &relay, FileOpens &bundleOpens)
    : m_app(app)
    , m_rows(rows)
    , m_relay(relay)
    , m_bundleOpens(bundleOpens)
{
}

QString BlockMoves::choose(const QString &user, const QDate &monday)
{
    EventView *best = nullptr;
    bool bestIsUsers = false;
    for (EventView *block : m_rows.blocks()) {
        const Sprint &s = block->item();
        // The item's user list when present, else its single assigned person.
        const QStringList people = s._users ? *s._users : QStringList{s.assigned_people};
        const QDate date = QDate::fromString(s.start_date, QStringLiteral("yyyy-MM-dd"));
        // Hours are zero-padded "HH:mm", so text comparison orders them as times; days 0 to 3 from
        // Monday are Monday to Thursday.
        if (s.isAbsence || people.size() != 1 || s.end_date != s.start_date || !s.start_hour || !s.end_hour
            || *s.start_hour < QLatin1String("09:00") || *s.end_hour > QLatin1String("18:00")
            || monday.daysTo(date) < 0 || monday.daysTo(date) > 3 || !block->isVisible()
            || m_rows.blockAt(block->rect().center()) != block)
            continue;
        const bool users = people.first() == user;
        // A block of the user's own beats another's, a wider block wins among equals, and on equal
        // width the first one found stays.
        if (!best || (users && !bestIsUsers)
            || (users == bestIsUsers && block->rect().width() > best->rect().width())) {
            best = block;
            bestIsUsers = users;
        }
    }
    if (!best)
        return {};
    m_id = best->item().id;
    // A copy of the item, so the backward move can check the return to its original date and hour.
    m_home = best->item();
    return m_id;
}

BlockMoves::Move BlockMoves::move(bool forward)
{
    EventView *block = m_rows.blockFor(m_id);
    if (!block)
        fail(QStringLiteral("no block for item %1").arg(m_id));
    const QPoint from = block->rect().center().toPoint();
    if (m_rows.blockAt(from) != block)
        fail(QStringLiteral("item %1 is covered at %2,%3").arg(m_id).arg(from.x()).arg(from.y()));
    const GridGeometry &g = m_rows.days().geometry();
    // One column and one hour row, so a forward drop lands a day later and an hour later; a column
    // of 120 and an hour of 48 give a step of (120, 48).
    const QPoint step = QPointF(g.columnWidth(), g.hourHeight()).toPoint();
    const QPoint to = forward ? from + step : from - step;

    QTest::mousePress(&m_rows, Qt::LeftButton, {}, from);
    QTest::mouseMove(&m_rows, from + QPoint(0, 12));
    QTest::mouseMove(&m_rows, (from + to) / 2);
    QTest::mouseMove(&m_rows, to);
    // The press and these moves settle before the clock starts, so their paints stay out of the
    // timed exchange.
    settle(m_app.paints, 50);

    // Lets the wait end if the block is destroyed before it reports.
    QPointer<EventView> moving(block);
    bool ended = false;
    bool saved = false;
    // The context object drops the connection when move returns, since the lambda holds references
    // to these locals.
    QObject context;
    QObject::connect(block, &EventView::commitEnded, &context, [&](bool ok) {
        ended = true;
        saved = ok;
    });
    // Counted from here, so only questions answered after this release are reported.
    const int questions = m_app.questions;
    // Built just before the release: it resets the relay's time marks and the last paint end, then
    // starts the clocks.
    const ExchangeClock clock(m_app, m_relay, m_bundleOpens);
    QTest::mouseRelease(&m_rows, Qt::LeftButton, {}, to);
    // If the block is destroyed first, saved stays false and the check below ends the program.
    if (!runUntil([&] { return ended || !moving; }, 120000, std::pair{block, &EventView::commitEnded}))
        fail(QStringLiteral("the move of item %1 did not end").arg(m_id));
    // Lets the layout and repaint scheduled by the commit's end land in the last paint time before
    // the clock stops.
    settle(m_app.paints, 100);
    const Move m{clock.stop(), m_app.questions - questions};
    if (!saved)
        fail(QStringLiteral("the move of item %1 was not saved").arg(m_id));

    const EventView *shown = m_rows.blockFor(m_id);
    // Forward expects the home date plus a day and the home hour plus one; backward expects the
    // home date and hour unchanged.
    const QString date = forward ? QDate::fromString(m_home.start_date, QStringLiteral("yyyy-MM-dd"))
                                       .addDays(1)
                                       .toString(QStringLiteral("yyyy-MM-dd"))
                                 : m_home.start_date;
    const QString hour = shifted(*m_home.start_hour, forward ? 1 : 0);
    // A block still saving, hidden, or on another date or hour ends the program.
    if (!shown || shown->isSaving() || !shown->isVisible() || shown->item().start_date != date
        || shown->item().start_hour != hour)
        fail(QStringLiteral("item %1 is not drawn on %2 at %3").arg(m_id, date, hour));
    return m;
}
