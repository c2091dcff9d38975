// The meetings sheet driven offscreen: its three contents, the row highlight
// as painted, a click on a meeting and the close button, and the toolbar's
// button that shows and hides it in the main window.
#include "MeetingItem.h"
#include "ServiceFixture.h"
#include "shell/ContentView.h"
#include "shell/MainToolbar.h"
#include "meetings/VisioRow.h"
#include "meetings/VisiosView.h"
#include "platform/Browser.h"
#include "platform/Clock.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, u"yyyy-MM-dd HH:mm"_s);
}

const QString teams = u"https://teams.microsoft.com/l/meetup-join/19%3ameeting_AbC%40thread.v2/0"_s;
const QString zoom = u"https://us06web.zoom.us/j/81234567890?pwd=aBc"_s;
const QString meet = u"https://meet.google.com/qzx-wvbn-ktr"_s;
const QUrl teamsUrl(teams);
const QUrl zoomUrl(zoom);

// Wednesday 13 March 2024: a running meeting, one later in the day, and a
// title that looks like markup; Tuesday's meeting is not today's.
QList<Sprint> wednesdayWeek()
{
    return {
        meetingItem(u"11"_s, u"Point Teams"_s, u"2024-03-13"_s, u"10:00"_s, u"11:00"_s, u"Rejoindre : "_s + teams),
        meetingItem(u"12"_s, u"Atelier"_s, u"2024-03-12"_s, u"14:00"_s, u"15:00"_s, meet),
        meetingItem(u"13"_s, u"<b>Revue</b> & démo"_s, u"2024-03-13"_s, u"15:00"_s, u"16:00"_s, zoom),
        meetingItem(u"14"_s, u"Sans lien"_s, u"2024-03-13"_s, u"16:00"_s, u"17:00"_s, u"Salle 3"_s),
    };
}

bool isBlueish(const QColor &c)
{
    return c.blue() > c.red() + 30 && c.blue() > c.green() + 15;
}

} // namespace

class TestVisiosView : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showsTheSpinnerUntilLoaded();
    void saysSoWhenThereIsNoMeeting();
    void listsTodaysMeetings();
    void highlightFollowsTheClockWhenPainted();
    void rowDrawsTheTitleInStoredOrder();
    void clickOpensTheLinkAndCloses();
    void closeButtonOnlyCloses();
    void toolbarButtonShowsAndHidesTheSheet();

private:
    void grabTo(QWidget &widget, const QString &name);

    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    QList<QUrl> m_opened;
    QDateTime m_now;
    std::unique_ptr<QTemporaryDir> m_grabs;
};

void TestVisiosView::init()
{
    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    m_api->setSprints(wednesdayWeek());
    m_now = at(u"2024-03-13 10:15"_s);
    Clock::setSource([this] { return m_now; });
    m_opened.clear();
    Browser::setOpener([this](const QUrl &url) { m_opened.append(url); });
    m_grabs = std::make_unique<QTemporaryDir>();
}

void TestVisiosView::cleanup()
{
    Browser::setOpener({});
    Clock::setSource({});
    m_api.reset();
    m_fixture.reset();
    m_grabs.reset();
}

// Pictures of the sheet for a person to look at: kept in QUORVEL_GRAB_DIR when
// it is set, else in a temporary folder removed after the test.
void TestVisiosView::grabTo(QWidget &widget, const QString &name)
{
    const QString folder = qEnvironmentVariableIsSet("QUORVEL_GRAB_DIR")
                               ? qEnvironmentVariable("QUORVEL_GRAB_DIR")
                               : m_grabs->path();
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(widget.grab().save(QDir(folder).filePath(name)));
}

void TestVisiosView::showsTheSpinnerUntilLoaded()
{
    VisiosView view(*m_api);
    QSignalSpy loaded(&view, &VisiosView::visiosLoaded);
    view.show();
    // Loading starts on the next turn of the event loop: the spinner shows first.
    QVERIFY(!view.visios());
    QCOMPARE(view.currentContent(), view.spinner());
    QVERIFY(view.spinner()->isVisible());
    grabTo(view, u"visios-loading.png"_s);

    QVERIFY(loaded.wait());
    QVERIFY(view.visios());
    QCOMPARE(view.currentContent(), view.list());
    QVERIFY(!view.spinner()->isVisible());

    // Shown again, it does not load again.
    view.hide();
    view.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 1);
}

void TestVisiosView::saysSoWhenThereIsNoMeeting()
{
    m_now = at(u"2024-03-17 10:00"_s); // a Sunday
    VisiosView view(*m_api);
    QSignalSpy loaded(&view, &VisiosView::visiosLoaded);
    view.show();
    QVERIFY(loaded.wait());
    QCOMPARE(view.visios()->size(), 0);
    QCOMPARE(view.currentContent(), view.emptyText());
    QVERIFY(view.emptyText()->isVisible());
    QCOMPARE(view.emptyText()->text(), u"Pas de visio aujourd'hui…"_s);
    QCOMPARE(view.emptyText()->textFormat(), Qt::PlainText);
    QVERIFY(view.rows().isEmpty());
    grabTo(view, u"visios-empty.png"_s);
}

void TestVisiosView::listsTodaysMeetings()
{
    VisiosView view(*m_api);
    QSignalSpy loaded(&view, &VisiosView::visiosLoaded);
    view.show();
    QVERIFY(loaded.wait());
    QCOMPARE(view.currentContent(), view.list());
    QVERIFY(view.list()->width() >= 300);
    QVERIFY(view.list()->height() >= 200);

    const QList<QAbstractButton *> rows = view.rows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->accessibleName(), u"Point Teams"_s);
    QCOMPARE(rows.at(0)->accessibleDescription(), u"de 10:00 à 11:00"_s);
    QCOMPARE(rows.at(1)->accessibleName(), u"<b>Revue</b> & démo"_s);
    QCOMPARE(rows.at(1)->accessibleDescription(), u"de 15:00 à 16:00"_s);
    QCOMPARE(view.visios()->at(0).url, teamsUrl);
    QCOMPARE(view.visios()->at(1).url, zoomUrl);
    for (QAbstractButton *row : rows)
        QVERIFY(row->isVisible());
    grabTo(view, u"visios-list.png"_s);

    // The list stays as loaded while the client's items change.
    m_api->setSprints({});
    QCoreApplication::processEvents();
    QCOMPARE(view.rows().size(), 2);
}

void TestVisiosView::highlightFollowsTheClockWhenPainted()
{
    VisiosView view(*m_api);
    QSignalSpy loaded(&view, &VisiosView::visiosLoaded);
    view.show();
    QVERIFY(loaded.wait());
    const QList<QAbstractButton *> rows = view.rows();
    QCOMPARE(rows.size(), 2);
    const QPoint corner(2, 2);

    // 10:15: the 10:00 meeting runs, the 15:00 one is far off.
    QVERIFY(isBlueish(rows.at(0)->grab().toImage().pixelColor(corner)));
    QVERIFY(!isBlueish(rows.at(1)->grab().toImage().pixelColor(corner)));

    // 14:45: the first is over, the second starts within 20 minutes; a
    // repaint is enough, nothing is reloaded.
    m_now = at(u"2024-03-13 14:45"_s);
    QVERIFY(!isBlueish(rows.at(0)->grab().toImage().pixelColor(corner)));
    QVERIFY(isBlueish(rows.at(1)->grab().toImage().pixelColor(corner)));
    QCOMPARE(loaded.count(), 1);
    grabTo(view, u"visios-list-later.png"_s);
}

void TestVisiosView::rowDrawsTheTitleInStoredOrder()
{
    const auto drawn = [](const QString &title) {
        VisioRow row(Visio{meetingItem(u"21"_s, title, u"2024-03-13"_s, u"15:00"_s, u"16:00"_s, zoom), zoomUrl});
        row.resize(row.sizeHint());
        return std::pair{row.grab().toImage(), row.accessibleName()};
    };
    const auto [plain, plainName] = drawn(u"gnp.exe"_s);
    const auto [turned, turnedName] = drawn(u"exe.png"_s);
    const auto [overridden, overriddenName] = drawn(QString::fromUtf16(u"\u202Egnp.exe\u202C"));
    QVERIFY(plain != turned); // the title is in the picture
    QVERIFY2(overridden == plain, "the override turned the title around");
    QCOMPARE(overriddenName, plainName);
}

void TestVisiosView::clickOpensTheLinkAndCloses()
{
    VisiosView view(*m_api);
    QSignalSpy loaded(&view, &VisiosView::visiosLoaded);
    QSignalSpy finished(&view, &QDialog::finished);
    view.show();
    QVERIFY(loaded.wait());

    QTest::mouseClick(view.rows().at(1), Qt::LeftButton);
    QCOMPARE(m_opened, QList<QUrl>{zoomUrl});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(view.result(), int(QDialog::Accepted));
    QVERIFY(!view.isVisible());
}

void TestVisiosView::closeButtonOnlyCloses()
{
    VisiosView view(*m_api);
    QSignalSpy loaded(&view, &VisiosView::visiosLoaded);
    QSignalSpy finished(&view, &QDialog::finished);
    view.show();
    QVERIFY(loaded.wait());
    QCOMPARE(view.closeButton()->accessibleName(), u"Fermer"_s);

    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(view.result(), int(QDialog::Rejected));
    QVERIFY(!view.isVisible());
}

void TestVisiosView::toolbarButtonShowsAndHidesTheSheet()
{
    ContentView window(*m_api);
    window.resize(1200, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QToolButton *button = window.toolbar()->button(MainToolbar::visios);

    // Each opening builds a new sheet that loads anew.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(window.state().isVisios());
        QPointer<VisiosView> sheet = window.findChild<VisiosView *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->parentWidget(), &window);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QTRY_VERIFY(sheet->visios().has_value());
        QCOMPARE(sheet->rows().size(), 2);

        if (round == 0) {
            // A meeting's row opens its link and takes the sheet away.
            QTest::mouseClick(sheet->rows().at(0), Qt::LeftButton);
            QCOMPARE(m_opened, QList<QUrl>{teamsUrl});
        } else {
            // Turning the flag off (the toolbar's command) closes it too.
            window.state().toggleVisios();
        }
        QVERIFY(!window.state().isVisios());
        QTRY_VERIFY(!sheet);
    }
    QCOMPARE(m_opened.size(), 1);
}

QTEST_MAIN(TestVisiosView)
#include "tst_visiosview.moc"
