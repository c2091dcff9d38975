// How the grid follows a changed week: a reassembly keeps the blocks of the
// items it keeps and repaints only what changed, whenever the grid lays out
// between its turns; a change is laid out before the repaint it causes; the
// grid owns its blocks without holding them as children.
#include "WeekTestSupport.h"

#include <QPointer>

#include "week/ReservationView.h"

using namespace weektest;
using namespace Qt::StringLiterals;

class TstGridUpdates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void reassemblyKeepsBlocks_data();
    void reassemblyKeepsBlocks();
    void layoutComesBeforeTheRepaint();
    void gridOwnsItsBlocks();
    void partialRepaintLeavesNoPixelUnpainted();
};

namespace {

const QJsonArray week{copy(u"11"_s, u"a"_s, u"Revue"_s, 0, u"09:00"_s, u"10:00"_s),
                      copy(u"12"_s, u"a"_s, u"Atelier"_s, 1, u"10:00"_s, u"11:00"_s),
                      copy(u"13"_s, u"b"_s, u"Support"_s, 2, u"14:00"_s, u"15:00"_s)};

QList<Sprint> itemsOf(const QJsonArray &copies)
{
    QList<Sprint> out;
    for (const QJsonValue &v : copies)
        out.append(Sprint::fromJson(v.toObject()));
    return out;
}

// What repainting `rect` asks for (a block repaints its rectangle widened by
// a pixel).
QRegion repaintOf(const QRectF &rect)
{
    return QRegion(rect.toAlignedRect().adjusted(-1, -1, 1, 1));
}

} // namespace

void TstGridUpdates::init()
{
    const QDateTime now = at(12, 8);
    Clock::setSource([now] { return now; });
}

void TstGridUpdates::reassemblyKeepsBlocks_data()
{
    QTest::addColumn<QJsonArray>("after");
    QTest::addColumn<QStringList>("changed"); // titles whose places are repainted
    QJsonArray moved = week;
    moved[1] = copy(u"12"_s, u"a"_s, u"Atelier"_s, 1, u"13:00"_s, u"14:00"_s);
    QJsonArray removed = week;
    removed.removeAt(2);
    QJsonArray added = week;
    added.append(copy(u"14"_s, u"b"_s, u"Bilan"_s, 3, u"11:00"_s, u"12:00"_s));
    QTest::newRow("the same items") << week << QStringList{};
    QTest::newRow("one moved") << moved << QStringList{u"Atelier"_s};
    QTest::newRow("one removed") << removed << QStringList{u"Support"_s};
    QTest::newRow("one added") << added << QStringList{u"Bilan"_s};
}

void TstGridUpdates::reassemblyKeepsBlocks()
{
    QFETCH(QJsonArray, after);
    QFETCH(QStringList, changed);
    WeekWorld w(week);
    QVERIFY(w.reload());
    QCoreApplication::sendPostedEvents();
    QHash<QString, QPointer<EventView>> before;
    QHash<QString, QRectF> placeBefore;
    for (EventView *b : w.rows()->blocks()) {
        before.insert(b->item().title, b);
        placeBefore.insert(b->item().title, b->rect());
    }
    QCOMPARE(before.size(), 3);

    // The grid lays out whenever the list is published, as it does when the
    // turns of the assembly fall in different frames.
    connect(w.api.get(), &QuorvelAPI::sprintsChanged, w.grid(), &DaysGrid::flushLayout);
    PaintWatcher watcher;
    w.rows()->installEventFilter(&watcher);
    w.api->setOrigSprints(itemsOf(after));
    QVERIFY(awaitTask(w.api->updateWeek()).finished);
    w.grid()->flushLayout();
    QCoreApplication::sendPostedEvents();
    w.rows()->removeEventFilter(&watcher);

    // Every item still shown keeps its block.
    QRegion expected;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const EventView *now = w.block(it.key());
        if (now)
            QCOMPARE(now, it.value().data());
        if (changed.contains(it.key())) {
            expected += repaintOf(placeBefore.value(it.key()));
            if (now)
                expected += repaintOf(now->rect());
        }
    }
    for (const QString &title : changed) {
        if (!before.contains(title)) {
            QVERIFY(w.block(title));
            expected += repaintOf(w.block(title)->rect());
        }
    }
    // Only what changed is repainted.
    QCOMPARE(watcher.painted, expected);
}

void TstGridUpdates::layoutComesBeforeTheRepaint()
{
    // A change published in the same turn as a repaint is asked for is laid
    // out before that repaint: the first paint already shows it.
    WeekWorld w(week);
    QVERIFY(w.reload());
    QCoreApplication::sendPostedEvents();
    QList<Sprint> more = w.api->sprints();
    more.append(itemsOf({copy(u"14"_s, u"b"_s, u"Bilan"_s, 3, u"11:00"_s, u"12:00"_s)}));

    class FirstPaint : public QObject
    {
    public:
        explicit FirstPaint(TimeGrid *rows) : m_rows(rows) {}
        qsizetype blocks = -1;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && blocks < 0)
                blocks = m_rows->blocks().size();
            return false;
        }

    private:
        TimeGrid *m_rows;
    } first(w.rows());
    w.rows()->installEventFilter(&first);
    w.api->setSprints(more);
    w.rows()->update();
    QVERIFY(QTest::qWaitFor([&first] { return first.blocks >= 0; }, weekWaitMs));
    QCOMPARE(first.blocks, qsizetype(4));
}

void TstGridUpdates::gridOwnsItsBlocks()
{
    // The blocks are not children of the grid (a parent searches all its
    // children for each child it loses: clearing a busy week would take the
    // square of its blocks), yet they go with it.
    auto w = std::make_unique<WeekWorld>(week);
    QVERIFY(w->reload());
    QList<QPointer<EventView>> blocks;
    for (EventView *b : w->rows()->blocks()) {
        QVERIFY(!w->rows()->children().contains(b));
        QVERIFY(!b->parent());
        blocks.append(b);
    }
    QCOMPARE(blocks.size(), 3);
    // The week emptied: its blocks are gone at once.
    const QPointer<EventView> first = blocks.first();
    w->api->setSprints({});
    w->grid()->flushLayout();
    QVERIFY(!first);
    QVERIFY(w->reload());
    blocks.clear();
    for (EventView *b : w->rows()->blocks())
        blocks.append(b);
    QCOMPARE(blocks.size(), 3);
    w.reset();
    for (const QPointer<EventView> &b : blocks)
        QVERIFY(!b);
}

// The rows are drawn opaque: whatever part of them is repainted, every pixel
// of it is painted over, else what was there before shows through. Repaints
// whose bottom or top edge lies anywhere across two rows (a row is not a
// whole number of pixels high), on the bare rows and over a booking, come
// out the same over two different pictures.
void TstGridUpdates::partialRepaintLeavesNoPixelUnpainted()
{
    WeekWorld w({}, {}, QJsonArray{booking(u"71"_s, u"Kangoo"_s, 1, u"14:00"_s, u"16:00"_s)});
    QVERIFY(w.reload());
    w.state->setCarEnable(true);
    QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
    w.grid()->flushLayout();
    TimeGrid *rows = w.rows();
    const auto repainted = [rows](const QRect &rect, const QColor &before) {
        QImage canvas(rect.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(before);
        rows->render(&canvas, QPoint(), QRegion(rect), {});
        return canvas;
    };
    const auto showsThrough = [&repainted](const QRect &rect) {
        return repainted(rect, Qt::magenta) != repainted(rect, Qt::green);
    };
    const int span = int(std::ceil(2 * w.grid()->geometry().rowHeight()));
    const QRect onBooking = rows->bookings().value(0)->rect().toAlignedRect();
    for (const QPoint &corner : {QPoint(int(Grid::labelWidth) + 10, 0), onBooking.topLeft()}) {
        for (int edge = 0; edge < span; ++edge) {
            const QRect down(corner, QSize(40, edge + 1));
            QVERIFY2(!showsThrough(down), qPrintable(u"a repaint from y %1 to y %2"_s.arg(down.top()).arg(down.bottom())));
            const QRect up(corner + QPoint(0, edge), QSize(40, 3));
            QVERIFY2(!showsThrough(up), qPrintable(u"a repaint from y %1 to y %2"_s.arg(up.top()).arg(up.bottom())));
        }
    }
}

QTEST_MAIN(TstGridUpdates)
#include "tst_gridupdates.moc"
