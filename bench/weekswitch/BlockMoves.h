// The write the TLS benchmark times: a block of the user's own, dragged in the
// real window a day and an hour on, then back again, with the mouse on the
// week's rows as a user would (and as the blocks' own tests do). A move is
// timed from the mouse release to the end of the last paint once the block's
// commit has ended (EventView::commitEnded, after the service's answer), the
// layout and repaint that end schedules included; the press and the moves
// before it, and their paints, are not.
#pragma once

#include "Exchange.h"

#include "service/Sprint.h"

#include <QDate>
#include <QString>

class BenchApp;
class DelayRelay;
class FileOpens;
class TimeGrid;

class BlockMoves
{
public:
    struct Move {
        Exchange exchange; // from the mouse release
        int questions = 0; // asked and answered "Seul"
    };

    BlockMoves(BenchApp &app, TimeGrid &rows, DelayRelay &relay, FileOpens &bundleOpens);

    // Picks the block to move: an item of one person, the user's own when
    // the week shows one (else another's, which is then changed for them:
    // no question either way), Monday to Thursday of `monday`'s week, within
    // 09:00 to 18:00 so that an hour later still fits, the topmost block at
    // its centre, the widest such. Its id, or an empty text when the week
    // shows none.
    QString choose(const QString &user, const QDate &monday);
    // Moves the chosen block a day and an hour on (forward) or back; says
    // why on the standard error and ends the program when the move is not
    // saved or does not end where it was dropped.
    Move move(bool forward);

private:
    BenchApp &m_app;
    TimeGrid &m_rows;
    DelayRelay &m_relay;
    FileOpens &m_bundleOpens;
    QString m_id;
    Sprint m_home; // the item where it was chosen
};
