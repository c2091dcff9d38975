// Texts of the service drawn in the week: a direction control in a title does
// not turn the rest of it around.
#include "WeekTestSupport.h"

#include "week/BandItems.h"
#include "week/HeaderBand.h"
#include "week/ReservationView.h"

#include <QImage>

using namespace Qt::StringLiterals;
using namespace weektest;

namespace {

// Each value picks one surface of the week that draws a service text. drawn() builds a fresh
// WeekWorld for each, so the four rows of the data-driven test share no state.
enum class Place { blockTitle, postIt, allDayChip, booking };

// How the week draws `text` at `place`.
QImage drawn(Place place, const QString &text)
{
    // Every case follows the same steps. It seeds one item carrying the text, reloads, checks that
    // exactly one drawable of that kind exists, and grabs only its pixels. Any failed step returns
    // a null QImage, which drawnInStoredOrder rejects before comparing.
    switch (place) {
    case Place::blockTitle: {
        WeekWorld w(QJsonArray{copy(u"11"_s, u"a"_s, text, 1)});
        if (!w.reload() || w.rows()->blocks().size() != 1)
            return {};
        // Only the block's rectangle is grabbed, rounded outward to whole pixels by toAlignedRect,
        // so the rest of the rows widget cannot make two pictures differ.
        return w.rows()->grab(w.rows()->blocks().first()->rect().toAlignedRect()).toImage();
    }
    case Place::postIt: {
        WeekWorld w({}, QJsonArray{postit(u"41"_s, u"a"_s, 0, u"1"_s, text)});
        if (!w.reload() || w.grid()->band()->postItRows().size() != 1)
            return {};
        return w.grid()->band()->postItRows().first()->grab().toImage();
    }
    case Place::allDayChip: {
        // Day 2 with an empty end hour gives an item that the band shows as a chip; the size check
        // below requires exactly one.
        WeekWorld w(QJsonArray{copy(u"51"_s, u"a"_s, text, 2, u"09:00"_s, u""_s)});
        if (!w.reload() || w.grid()->band()->chips().size() != 1)
            return {};
        return w.grid()->band()->chips().first()->grab().toImage();
    }
    case Place::booking: {
        WeekWorld w({}, {}, QJsonArray{booking(u"71"_s, text, 1, u"14:00"_s, u"16:00"_s, u"2"_s)});
        if (!w.reload())
            return {};
        // Bookings are loaded only once the vehicle display is on, so the wait below polls until
        // the api holds the single reservation.
        w.state->setCarEnable(true);
        if (!QTest::qWaitFor([&w] { return w.api->reservations().size() == 1; }))
            return {};
        // The layout is flushed and posted events are delivered so that the booking view exists,
        // with its final rectangle, before it is counted and grabbed.
        w.grid()->flushLayout();
        QCoreApplication::sendPostedEvents();
        if (w.rows()->bookings().size() != 1)
            return {};
        return w.rows()->grab(w.rows()->bookings().first()->rect().toAlignedRect()).toImage();
    }
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

} // namespace

// Lets QTest::addColumn<Place> and QFETCH carry the enum through the test data table.
Q_DECLARE_METATYPE(Place)

class TstDirectionControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Test mode points QStandardPaths at test locations, so the runs keep away from the user's own
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void drawnInStoredOrder_data();
    void drawnInStoredOrder();
    void postItTextHasNoControl();
};

void TstDirectionControls::drawnInStoredOrder_data()
{
    QTest::addColumn<Place>("place");
    QTest::newRow("block title") << Place::blockTitle;
    QTest::newRow("post-it") << Place::postIt;
    QTest::newRow("all-day chip") << Place::allDayChip;
    QTest::newRow("booking") << Place::booking;
}

void TstDirectionControls::drawnInStoredOrder()
{
    QFETCH(Place, place);
    // "gnp.exe" and "exe.png" hold the same characters in mirror order. With U+202E (right-to-left
    // override) in front, "gnp.exe" would read as "exe.png" if the override were honoured.
    const QImage plain = drawn(place, u"gnp.exe"_s);
    const QImage turned = drawn(place, u"exe.png"_s);
    const QImage overridden = drawn(place, QString::fromUtf16(u"\u202Egnp.exe"));
    QVERIFY(!plain.isNull() && !turned.isNull() && !overridden.isNull());
    // The text is drawn in the grabbed place: its order shows in the picture.
    QVERIFY(plain != turned);
    QVERIFY2(overridden == plain, "the override turned the text around");
}

// The post-it's text as the band keeps it (also its accessible name).
void TstDirectionControls::postItTextHasNoControl()
{
    // The stored title mixes HTML bold tags, U+2067 (right-to-left isolate), U+202E (override) and
    // U+202C (pop directional formatting).
    WeekWorld w({}, QJsonArray{postit(u"41"_s, u"a"_s, 0, u"1"_s,
                                      QString::fromUtf16(u"<b>\u2067Facture</b> \u202Efdp.exe\u202C"))});
    QVERIFY(w.reload());
    QCOMPARE(w.grid()->band()->postItRows().size(), 1);
    const PostItRow *row = w.grid()->band()->postItRows().first();
    // The tags and all three controls are gone, and the space between the two words is kept:
    // "Facture fdp.exe".
    QCOMPARE(row->text(), u"Facture fdp.exe"_s);
    QCOMPARE(row->accessibleName(), u"Facture fdp.exe"_s);
    // The service's text is unchanged.
    QCOMPARE(w.api->postits().first().libelle, QString::fromUtf16(u"<b>\u2067Facture</b> \u202Efdp.exe\u202C"));
}

QTEST_MAIN(TstDirectionControls)
#include "tst_directioncontrols.moc"
