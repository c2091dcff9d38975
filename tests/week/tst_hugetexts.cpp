// Texts of any length from the service (a refusal of megabytes, a title of
// megabytes): what the week shows and names of them, and what it writes on
// the console, stays bounded and costs about what an ordinary text costs;
// what the service holds stays whole, and the editor sends it back unchanged.
#include "EventWait.h"
#include "HugeText.h"
#include "RealAlerts.h"
#include "ThreadClock.h"
#include "TimeRatio.h"
#include "WeekTestSupport.h"

#include "editor/EditorModel.h"
#include "editor/SprintView.h"
#include "editor/DescriptionEdit.h"
#include "editor/footerView.h"
#include "editor/sectionDescriptionView.h"
#include "editor/sectionEvenementView.h"
#include "week/BusyOverlay.h"
#include "week/ReservationView.h"
#include "week/WriteReports.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace weektest;
using namespace hugetext;

namespace {

// A text as it travels in an answer: a JSON string. Written straight when it
// needs no escaping, as the tests' words: a JSON document of megabytes copies
// them several times over, which beside memory-heavy loops took most of a
// minute of the test's time.
QByteArray jsonString(const QString &text)
{
    const bool plain = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u'"' || c == u'\\' || c.unicode() < 0x20;
    });
    if (plain) {
        // Encoded straight between its quotes: one pass over the megabytes.
        QStringEncoder utf8(QStringEncoder::Utf8);
        QByteArray out(utf8.requiredSpace(text.size()) + 2, Qt::Uninitialized);
        char *end = out.data();
        *end++ = '"';
        end = utf8.appendToBuffer(end, text);
        *end++ = '"';
        out.truncate(end - out.constData());
        return out;
    }
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

// A write the service answers with a refusal in its own words; `twice`: under
// two members, as a service that gives a reason per field may. `aside`, when
// given, travels in the answer as well, where no reason is read (as often as
// the words).
QByteArray refusedAnswer(const QString &words, bool deletion, bool twice = false, const QString &aside = {})
{
    const QByteArray told = jsonString(words);
    const QByteArray beside = aside.isEmpty() ? QByteArray() : jsonString(aside);
    QByteArray answer;
    // Of megabytes: made to its size, not grown and copied as it is made.
    answer.reserve((told.size() + beside.size()) * (twice ? 2 : 1) + 128);
    answer += R"({"success":false,"message":{"error":)";
    answer += told;
    if (twice) {
        answer += R"(,"detail":)";
        answer += told;
    }
    answer += '}';
    if (deletion)
        answer += R"(,"id":[])";
    if (!aside.isEmpty()) {
        answer += R"(,"trace":)";
        answer += beside;
        if (twice) {
            answer += R"(,"trace_detail":)";
            answer += beside;
        }
    }
    answer += '}';
    return answer;
}

// An absence the client cannot read: its kind is the given text. Its
// detail, when given, is read whole (and not shown).
QJsonObject absenceOfKind(const QString &kind, const QString &detail = QStringLiteral("détail"))
{
    return QJsonObject{{"id", "31"},           {"pseudo", "a"},   {"start_date", dayText(1)},
                       {"end_date", dayText(1)}, {"half_day", 0}, {"hr_detail", detail},
                       {"type", kind},         {"status", "accepted"}};
}

QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

class TstHugeTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void refusalsShownBounded_data();
    void refusalsShownBounded();
    void hugeTitleShownBounded_data();
    void hugeTitleShownBounded();
    void hugeTitleInBoundedWork_data();
    void hugeTitleInBoundedWork();
    void peopleNamedBounded_data();
    void peopleNamedBounded();
    void editorSavesTheWholeTitle();
    void typingInACutTitleKeepsWhatIsTyped();
    void screenshots_data();
    void screenshots();

private:
    // hugeTitleInBoundedWork's large title, kept for its next rows of the
    // same size: a title of tens of megabytes cost more to make than all the
    // rest of a row.
    QString m_largeTitle;
    int m_largeTitleMegabytes = 0;
};

void TstHugeTexts::init()
{
    if (QByteArrayView(QTest::currentTestFunction()) != "hugeTitleInBoundedWork") {
        m_largeTitle = QString();
        m_largeTitleMegabytes = 0;
    }
}

enum class Refusal { move, copy, deletion, weekRead };
Q_DECLARE_METATYPE(Refusal)

// A refusal of megabytes (ten, twice over, for a write's), in an alert after
// a write or on the console after a read (the veil names the member it could
// not read, in French): shown as the start of its text, marked "…", in about
// the time a refusal of a long paragraph takes to show. Measured on the thread's processor time
// from the console line written once the answer is read (a write's) or that
// reports the failure (the read's) to the alert or veil drawn: the megabytes
// still travel and are read before (work that grows with them, and not the
// window's), but what tells them, quotes them and shows them must not grow
// with them. Both texts are longer than what is shown. Every console line
// written meanwhile is bounded too. The reference is the same refusal in
// words of 4 KB, its answer as heavy: the large words travel beside them in a
// member where the client reads no reason. Beside 16 memory-heavy loops the
// least ratio came to 1.4 at most (2.7 in one round); shown whole, the first
// refusal had not been drawn after five minutes; quoted whole before it was
// cut, the deletion's took 15 to 25 times its reference, idle.
void TstHugeTexts::refusalsShownBounded_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("answeredLine"); // the start of the console line where the measure starts
    QTest::addColumn<QString>("failureLine");  // the start of the console line reporting it
    QTest::addColumn<int>("megabytes");        // of the large text
    QTest::newRow("move refused: alert")
        << Refusal::move << u"✅ updateSprint"_s << u"❌ Modification non enregistrée : "_s << 10;
    QTest::newRow("copy refused: alert")
        << Refusal::copy << u"✅ createSprint"_s << u"❌ Modification non enregistrée : "_s << 10;
    QTest::newRow("deletion refused: alert")
        << Refusal::deletion << u"✅ deleteSprint"_s << u"❌ Erreur de suppression : "_s << 10;
    QTest::newRow("week unreadable: veil")
        << Refusal::weekRead << u"❌ reloadData : "_s << u"❌ reloadData : "_s << 2;
}

void TstHugeTexts::refusalsShownBounded()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, answeredLine);
    QFETCH(QString, failureLine);
    QFETCH(int, megabytes);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, u"Revue"_s, 1), copy(u"51"_s, u"a"_s, u"Journée"_s, 2, u"09:00"_s, u""_s)});
    QVERIFY(w.reload());
    RealAlerts alerts;
    QStringList lines;
    qint64 answered = 0; // when the measure starts
    qint64 reported = 0; // when the failure's console line came
    setConsoleSink([&](const QString &line) {
        if (!answered && line.startsWith(answeredLine))
            answered = threadCpuNanoseconds();
        if (!reported && line.startsWith(failureLine))
            reported = threadCpuNanoseconds();
        lines.append(line);
    });
    const auto restoreConsole = qScopeGuard([] { setConsoleSink({}); });

    // The answers, made before the rounds: the large words, and the small
    // ones beside as much of the large text where the client reads no reason.
    // Both answers carry the same megabytes, which travel, are read, fill the
    // caches and are freed alike; only the words to tell differ.
    struct Answer {
        QString words;
        QByteArray write;    // a write's refusal
        QJsonArray absences; // the week's
    };
    const QString smallWords = wordsOf(4 << 10);
    const QString largeWords = wordsOf(qsizetype(megabytes) << 20);
    const auto answerOf = [&](const QString &told, const QString &aside) {
        Answer out;
        out.words = told;
        if (refusal == Refusal::weekRead)
            out.absences = QJsonArray{absenceOfKind(told, aside)};
        else
            out.write = refusedAnswer(told, refusal == Refusal::deletion, true, aside);
        return out;
    };
    const Answer smallAnswer = answerOf(smallWords, largeWords);
    const Answer largeAnswer = answerOf(largeWords, smallWords);

    QString words;
    QString shown;
    QString reportLine;
    const auto run = [&](const Answer &answer) -> qint64 {
        words = answer.words;
        lines.clear();
        answered = 0;
        reported = 0;
        if (refusal == Refusal::move)
            w.fx.service.answerNext("PUT", u"/sprint/"_s, answer.write);
        else if (refusal == Refusal::copy)
            w.fx.service.answerNext("POST", u"/sprint/"_s, answer.write);
        else if (refusal == Refusal::deletion)
            w.fx.service.answerNext("DELETE", u"/sprint/"_s, answer.write);
        else
            w.fx.service.setRecords(u"Absence"_s, answer.absences);
        const Sprint allDay = onlyChip(w) ? onlyChip(w)->item() : Sprint();
        EventView *block = w.block(u"Revue"_s);
        if (!block || allDay.id != u"51"_s)
            return 0;
        QSignalSpy deleted(w.grid(), &DaysGrid::deletionEnded);

        QWidget *drawn = nullptr;
        if (refusal == Refusal::weekRead) {
            w.state->toggleReload();
            BusyOverlay *veil = w.view->overlay();
            if (eventwait::until([veil] { return veil->veil().kind == WeekVeil::Kind::failed; }, weekWaitMs))
                drawn = veil;
        } else {
            if (refusal == Refusal::deletion)
                w.grid()->confirmAllDayDelete(allDay);
            else
                dragToNextDay(w, block, refusal == Refusal::copy ? Qt::ControlModifier : Qt::NoModifier);
            drawn = RealAlerts::openBox(weekWaitMs);
        }
        if (drawn)
            drawn->grab();
        const qint64 spent = threadCpuNanoseconds() - answered;
        if (!answered || !reported)
            return 0;
        for (const QString &line : std::as_const(lines)) {
            if (line.startsWith(failureLine))
                reportLine = line;
        }

        if (auto *box = qobject_cast<QMessageBox *>(drawn)) {
            shown = box->informativeText();
            if (alerts.press(Qt::Key_Return) != u"OK"_s)
                return 0;
        } else if (drawn) {
            shown = w.view->overlay()->lines().join(u'\n');
        } else {
            return 0;
        }
        if (refusal == Refusal::deletion && !caught(deleted))
            return 0;
        // The week read again after the refusal, outside the measure.
        if (!eventwait::until([&w] { return !w.view->reloader().isReloading(); }, weekWaitMs))
            return 0;
        w.grid()->flushLayout();
        return spent;
    };
    const timeratio::Least least =
        timeratio::least([&] { return run(largeAnswer); }, [&] { return run(smallAnswer); }, 5);
    QVERIFY2(least.within(), qPrintable(least.text()));

    // The veil names the member it could not read, in French: the service's
    // words are the console's.
    if (refusal == Refusal::weekRead)
        QVERIFY2(shown.contains(u"n'a pas la forme attendue, au membre « type »"_s), qPrintable(sizeAndStart(shown)));
    else
        QVERIFY2(showsStartOf(shown, words), qPrintable(sizeAndStart(shown)));
    QVERIFY2(showsStartOf(reportLine, words), qPrintable(sizeAndStart(reportLine)));
    for (const QString &line : std::as_const(lines))
        QVERIFY2(line.size() <= bound, qPrintable(sizeAndStart(line)));
}

enum class TitleSurface {
    block,
    chip,
    chipProject,
    blockQuestion,
    chipQuestion,
    refusedDeletion,
    editor,
    booking,
    bookingQuestion,
    bookingRefusedDeletion
};
Q_DECLARE_METATYPE(TitleSurface)

// A title far longer than any bound, wherever the week draws, names or asks
// about its item: its start, marked "…", within the bound. The service keeps
// it whole. A quarter of a megabyte is 128 times what the program shows and 8
// times what Qt's line edit keeps, so a surface that shows it whole, or cuts
// it anywhere else, fails; what a title of megabytes costs is
// hugeTitleInBoundedWork's to show. Of 3 MB, the titles' travel and reading
// took most of this test's time.
void TstHugeTexts::hugeTitleShownBounded_data()
{
    QTest::addColumn<TitleSurface>("surface");
    QTest::newRow("block: accessible name") << TitleSurface::block;
    QTest::newRow("all-day chip: line, names and tooltip") << TitleSurface::chip;
    QTest::newRow("all-day chip: its project's line") << TitleSurface::chipProject;
    QTest::newRow("block's deletion question") << TitleSurface::blockQuestion;
    QTest::newRow("chip's deletion question") << TitleSurface::chipQuestion;
    QTest::newRow("refused deletion's alert") << TitleSurface::refusedDeletion;
    QTest::newRow("editor: title field") << TitleSurface::editor;
    QTest::newRow("booking: drawn title and accessible name") << TitleSurface::booking;
    QTest::newRow("booking's deletion question") << TitleSurface::bookingQuestion;
    QTest::newRow("booking's refused deletion's alert") << TitleSurface::bookingRefusedDeletion;
}

void TstHugeTexts::hugeTitleShownBounded()
{
    QFETCH(TitleSurface, surface);
    const qsizetype titleSize = 256 << 10;
    const QString title = wordsOf(titleSize, u"Point"_s);
    const QString allDayTitle = wordsOf(titleSize, u"Journée"_s);
    const bool bookings = surface == TitleSurface::booking || surface == TitleSurface::bookingQuestion
        || surface == TitleSurface::bookingRefusedDeletion;
    QJsonObject allDay = copy(u"51"_s, u"a"_s, allDayTitle, 2, u"09:00"_s, u""_s);
    if (surface == TitleSurface::chipProject)
        allDay.insert("proposal_id", "0"); // no proposal: the project's title shows
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, title, 1), allDay}, {},
                bookings ? QJsonArray{booking(u"71"_s, title, 1, u"14:00"_s, u"16:00"_s)} : QJsonArray{});
    QVERIFY(w.reload());
    knowTheProject(w);
    ScriptedAlerts alerts;
    EventView *block = w.block(title);
    AllDayChip *chip = onlyChip(w);
    QVERIFY(block && chip);

    // What is shown or named, each of which must show the title's start.
    QStringList shown;
    QString whole = title;
    const auto askedMessage = [&alerts]() -> QString {
        return eventwait::until([&alerts] { return !alerts.shown().isEmpty(); }, weekWaitMs) ? alerts.shown().first().message
                                                                                : QString();
    };
    switch (surface) {
    case TitleSurface::block:
        shown << accessibleName(block) << block->accessibleName();
        break;
    case TitleSurface::chip:
        whole = chip->lines().first().left(5) + allDayTitle; // after its hours
        shown << chip->lines().first() << accessibleName(chip) << chip->accessibleDescription()
              << chip->toolTip();
        break;
    case TitleSurface::chipProject: {
        // The line under the chip's title that names its project.
        Project project;
        project.id = u"45"_s;
        project.title = wordsOf(titleSize, u"Projet"_s);
        w.api->setProjects({project});
        w.grid()->flushLayout();
        chip = onlyChip(w);
        QVERIFY(chip);
        QCOMPARE(chip->lines().size(), 2);
        whole = project.title;
        shown << chip->lines().at(1) << chip->accessibleDescription() << chip->toolTip();
        break;
    }
    case TitleSurface::blockQuestion: {
        alerts.answer(u"Annuler"_s);
        QMenu *menu = openMenu(block, w.rows());
        QVERIFY(menu);
        action(menu, u"Supprimer"_s)->trigger();
        shown << askedMessage();
        break;
    }
    case TitleSurface::chipQuestion: {
        alerts.answer(u"Annuler"_s);
        std::unique_ptr<QMenu> menu(chip->makeMenu());
        action(menu.get(), u"Supprimer"_s)->trigger();
        whole = allDayTitle;
        shown << askedMessage();
        break;
    }
    case TitleSurface::refusedDeletion: {
        alerts.answer(u"OK"_s);
        w.fx.service.answerNext("DELETE", u"/sprint/"_s, refusedAnswer(u"verrouillé"_s, true));
        w.grid()->confirmAllDayDelete(chip->item());
        whole = allDayTitle;
        shown << askedMessage();
        break;
    }
    case TitleSurface::editor: {
        click(w.rows(), block);
        SprintView *sheet = w.grid()->sheet();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), weekWaitMs);
        shown << sheet->evenementSection()->titleField()->text();
        // The item keeps its whole title: leaving unchanged asks nothing.
        QCOMPARE(sheet->model().sprint().title, title);
        QVERIFY(!sheet->model().hasUnsavedChanges());
        closeSheet(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
        QVERIFY(alerts.shown().isEmpty());
        break;
    }
    case TitleSurface::booking:
    case TitleSurface::bookingQuestion:
    case TitleSurface::bookingRefusedDeletion: {
        w.state->setCarEnable(true);
        QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
        w.grid()->flushLayout();
        QCOMPARE(w.rows()->bookings().size(), 1);
        ReservationView *shownBooking = w.rows()->bookings().first();
        if (surface == TitleSurface::booking) {
            w.rows()->grab();
            shown << accessibleName(shownBooking);
            // Drawn cut at the block's width, from the title's start.
            QVERIFY(shownBooking->textLayout().title.shown);
            QVERIFY(title.startsWith(shownBooking->textLayout().title.text.chopped(1)));
        } else {
            const bool refused = surface == TitleSurface::bookingRefusedDeletion;
            alerts.answer(refused ? u"Supprimer"_s : u"Annuler"_s);
            if (refused) {
                alerts.answer(u"OK"_s);
                w.fx.service.answerNext("POST", u"/equipment-room-booking/"_s, refusedAnswer(u"verrouillé"_s, true));
            }
            std::unique_ptr<QMenu> menu(shownBooking->makeMenu());
            action(menu.get(), u"Supprimer"_s)->trigger();
            QVERIFY(eventwait::until([&] { return alerts.shown().size() == (refused ? 2 : 1); }, weekWaitMs));
            shown << alerts.shown().last().message;
        }
        break;
    }
    }

    // Every question answered and its asker gone on from it: a deletion
    // still awaiting its alert would outlive the week it deletes from.
    QVERIFY(eventwait::until([&alerts] { return alerts.answered() == alerts.shown().size(); }, weekWaitMs));
    QVERIFY(!shown.isEmpty());
    for (const QString &text : std::as_const(shown))
        QVERIFY2(showsStartOf(text, whole), qPrintable(sizeAndStart(text)));
    // The service and the client keep the titles whole.
    QCOMPARE(w.serviceRecord(u"12"_s).value("title").toString(), title);
    QCOMPARE(w.serviceRecord(u"51"_s).value("title").toString(), allDayTitle);
    const QList<Sprint> held = w.api->sprints();
    QVERIFY(std::any_of(held.cbegin(), held.cend(), [&title](const Sprint &s) { return s.title == title; }));
}

enum class Drawn { grid, editor, bookings, bookedPerson };
Q_DECLARE_METATYPE(Drawn)

// The week drawn with a title of megabytes (an item's, its project's, a
// booking's) or a booked person's pseudo of megabytes, and the editor opened
// on such an item: the work does not grow
// with the title (processor time of the thread, the same for a title of 1 MB
// and of 24 MB, in turn). Beside 16 memory-heavy loops the least ratio came
// to 1.0 at most (1.9 in one round); drawn whole, 29 to 60 times idle, and
// the editor's title field holding the title whole, 6.8 to 9.1 times for
// 64 MB: its row has a bound of its own.
// Unbounded, a 10 MB title froze the first display for seconds, and every
// redraw of the grid again.
void TstHugeTexts::hugeTitleInBoundedWork_data()
{
    QTest::addColumn<Drawn>("drawn");
    QTest::addColumn<bool>("ofProject"); // the project's title, else the item's
    QTest::addColumn<int>("megabytes");  // of the large title
    QTest::addColumn<double>("factor");  // the bound: times the small title's run
    // Rows of one size together: they share their large title.
    QTest::newRow("grid: item's title") << Drawn::grid << false << 24 << 5.0;
    QTest::newRow("grid: project's title under it") << Drawn::grid << true << 24 << 5.0;
    QTest::newRow("editor: project's title") << Drawn::editor << true << 24 << 5.0;
    QTest::newRow("vehicle's bookings: booking's title") << Drawn::bookings << false << 24 << 5.0;
    QTest::newRow("vehicle's bookings: booked person's pseudo") << Drawn::bookedPerson << false << 24 << 5.0;
    // Qt's line edit keeps 32,767 characters of what it is given: unbounded,
    // the title field cost one pass over the title, which only a long one
    // sets apart from the rest of the sheet's opening.
    QTest::newRow("editor: item's title") << Drawn::editor << false << 64 << 3.0;
}

void TstHugeTexts::hugeTitleInBoundedWork()
{
    QFETCH(Drawn, drawn);
    QFETCH(bool, ofProject);
    QFETCH(int, megabytes);
    QFETCH(double, factor);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, u"Point"_s, 1)}, {},
                QJsonArray{booking(u"71"_s, u"Kangoo"_s, 1, u"14:00"_s, u"16:00"_s)});
    QVERIFY(w.reload());
    const Sprint stored = w.api->sprints().value(0);
    QCOMPARE(stored.id, u"12"_s);
    const bool bookings = drawn == Drawn::bookings || drawn == Drawn::bookedPerson;
    if (bookings) {
        w.state->setCarEnable(true);
        QTRY_COMPARE_WITH_TIMEOUT(w.api->reservations().size(), 1, weekWaitMs);
    }
    const Reservation storedBooking = w.api->reservations().value(0);
    const QList<User> people = w.api->users();
    ScriptedAlerts alerts;

    // Shows the week with `title` where the row says, and draws it.
    const auto show = [&](const QString &title) {
        Sprint item = stored;
        Reservation booked = storedBooking;
        if (drawn == Drawn::bookings)
            booked.title = title;
        else if (!ofProject)
            item.title = title;
        Project project;
        project.id = u"45"_s; // the item's
        project.title = ofProject ? title : u"Site vitrine"_s;
        w.api->setProjects({project});
        w.api->setSprints({item});
        // A booking's block keeps the booking it was made for: a new block.
        w.api->setReservations({});
        w.grid()->flushLayout();
        w.api->setReservations(bookings ? QList<Reservation>{booked} : QList<Reservation>{});
        w.grid()->flushLayout();
        w.rows()->grab();
    };
    const auto run = [&](const QString &title) -> qint64 {
        // The previous title goes first, outside the measure.
        show(u"Point"_s);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (drawn == Drawn::bookedPerson) {
            // The booking's person (id 1) goes by `title`.
            QList<User> renamed = people;
            renamed.first().pseudo = title;
            w.api->setUsers(renamed);
        }
        if (drawn == Drawn::editor)
            show(title);

        bool opened = true;
        const qint64 spent = timeratio::threadTimeOf([&] {
            QWidget *shown = w.rows();
            if (drawn == Drawn::editor) {
                EventView *block = w.block(ofProject ? u"Point"_s : title);
                if (block)
                    click(w.rows(), block);
                shown = block ? w.grid()->sheet() : nullptr;
                opened = shown;
                if (!shown)
                    return;
            } else {
                show(title);
            }
            shown->grab();
            // A redraw of the week, as when the pointer moves over it.
            w.rows()->update();
            w.rows()->grab();
        });
        if (!opened)
            return 0;

        if (drawn == Drawn::bookings
            && (w.rows()->bookings().size() != 1 || w.rows()->bookings().first()->reservation().title != title))
            return 0;
        if (drawn == Drawn::bookedPerson
            && (w.rows()->bookings().size() != 1 || w.rows()->bookings().first()->personPseudo() != title))
            return 0;
        if (drawn == Drawn::editor) {
            closeSheet(w.grid()->sheet());
            if (!eventwait::until([&w] { return !w.grid()->sheet(); }, weekWaitMs) || !alerts.shown().isEmpty())
                return 0;
        }
        return spent;
    };
    // Both titles are made before the rounds (see hugeBandTextsInBoundedWork
    // in tst_daysgrid: a text of megabytes made just before its run leaves
    // the caches cold for that run alone).
    const QString smallTitle = wordsOf(1 << 20, u"Point"_s);
    if (m_largeTitleMegabytes != megabytes) {
        m_largeTitle = QString(); // freed before the next is made
        m_largeTitle = wordsOf(qsizetype(megabytes) << 20, u"Point"_s);
        m_largeTitleMegabytes = megabytes;
    }
    const QString largeTitle = m_largeTitle;
    const timeratio::Least least =
        timeratio::least([&] { return run(largeTitle); }, [&] { return run(smallTitle); }, factor);
    QVERIFY2(least.within(), qPrintable(least.text()));
}

enum class Report { refusedDeletion, unclearDeletion, partlySaved };
Q_DECLARE_METATYPE(Report)

// The people an alert names after a write: of a pseudo of megabytes, its
// start, marked "…".
void TstHugeTexts::peopleNamedBounded_data()
{
    QTest::addColumn<Report>("report");
    QTest::newRow("deletion refused for them") << Report::refusedDeletion;
    QTest::newRow("deletion unclear for them") << Report::unclearDeletion;
    QTest::newRow("change saved for them, not for another") << Report::partlySaved;
}

void TstHugeTexts::peopleNamedBounded()
{
    QFETCH(Report, report);
    const QString pseudo = wordsOf(3 << 20, u"Équipe"_s);
    WriteReports::Alert alert;
    if (report == Report::partlySaved) {
        CopyCheck check;
        check.found = QStringList{pseudo};
        check.missing = QStringList{u"b"_s};
        alert = WriteReports::lostChange(false, u"Réponse perdue."_s, check);
    } else {
        using Result = CopyOutcomes::Result;
        DeletionReport deletion;
        deletion.add(u"b"_s, CopyOutcomes::Write::remove, Result::done);
        deletion.add(pseudo, CopyOutcomes::Write::remove,
                     report == Report::refusedDeletion ? Result::refused : Result::unclear, u"verrouillé"_s);
        alert = WriteReports::failedDeletion(u"« Revue »"_s, deletion);
    }
    QVERIFY2(showsStartOf(alert.message, pseudo), qPrintable(sizeAndStart(alert.message)));
}

// The editor opened on an item whose title runs to megabytes shows its start
// only; saving a change of another field sends the whole title as stored,
// never the part shown.
void TstHugeTexts::editorSavesTheWholeTitle()
{
    const QString title = wordsOf(3 << 20, u"Point"_s);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, title, 1)});
    QVERIFY(w.reload());
    knowTheProject(w);
    ScriptedAlerts alerts;
    EventView *block = w.block(title);
    QVERIFY(block);
    click(w.rows(), block);
    SprintView *sheet = w.grid()->sheet();
    QVERIFY(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), weekWaitMs);
    QVERIFY(showsStartOf(sheet->evenementSection()->titleField()->text(), title));
    QVERIFY(sheet->descriptionSection());
    QTest::keyClicks(sheet->descriptionSection()->editor(), u"Ordre du jour"_s);
    QVERIFY(sheet->model().hasUnsavedChanges());
    sheet->footer()->saveButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
    QVERIFY(alerts.shown().isEmpty());

    const QList<PlanningService::Request> updates = w.fx.requestsTo(u"/sprint/"_s, "PUT");
    QCOMPARE(updates.size(), 1);
    const QJsonObject data = QJsonDocument::fromJson(updates.first().body).object().value("data").toObject();
    QCOMPARE(data.value("description").toString(), u"Ordre du jour"_s);
    QVERIFY(data.value("sprint_name").toString() == title);
    QVERIFY(w.serviceRecord(u"12"_s).value("title").toString() == title);
    QCOMPARE(w.serviceRecord(u"12"_s).value("description").toString(), u"Ordre du jour"_s);
}

// The field shows the start of a title of megabytes; what the user types
// there is the new title, and stays in the field as typed (the field is not
// cut again under the typing).
void TstHugeTexts::typingInACutTitleKeepsWhatIsTyped()
{
    const QString title = wordsOf(3 << 20, u"Point"_s);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, title, 1)});
    QVERIFY(w.reload());
    knowTheProject(w);
    ScriptedAlerts alerts;
    alerts.answer(u"Quitter"_s);
    EventView *block = w.block(title);
    QVERIFY(block);
    click(w.rows(), block);
    SprintView *sheet = w.grid()->sheet();
    QVERIFY(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), weekWaitMs);
    QLineEdit *field = sheet->evenementSection()->titleField();
    const QString shown = field->text();
    QVERIFY(showsStartOf(shown, title));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, u" bis"_s);
    QCOMPARE(field->text(), shown + u" bis"_s);
    QCOMPARE(sheet->model().sprint().title, field->text());
    closeSheet(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
    QCOMPARE(alerts.titles(), QStringList{u"Changements non sauvegardés"_s});
}

// Pictures of the week and of the editor with a title of megabytes, to look
// at: in QUORVEL_SHOTS when set, else in a temporary folder that goes away
// with the test. The title's start is drawn inside its block and chip, and in
// the editor's title field.
void TstHugeTexts::screenshots_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x800") << QSize(1280, 800);
    QTest::newRow("1600x1000") << QSize(1600, 1000);
}

void TstHugeTexts::screenshots()
{
    QFETCH(QSize, size);
    QTemporaryDir temporary;
    const QString folder = qEnvironmentVariableIsSet("QUORVEL_SHOTS") ? qEnvironmentVariable("QUORVEL_SHOTS")
                                                                      : temporary.path();
    const QString title = wordsOf(3 << 20, u"Point"_s);
    WeekWorld w(QJsonArray{copy(u"12"_s, u"a"_s, title, 1), copy(u"13"_s, u"b"_s, u"Revue"_s, 1, u"11:00"_s, u"12:00"_s),
                           copy(u"51"_s, u"a"_s, wordsOf(3 << 20, u"Journée"_s), 2, u"09:00"_s, u""_s)});
    w.view->resize(size);
    QVERIFY(w.reload());
    knowTheProject(w);
    ScriptedAlerts alerts;
    const auto shoot = [&](QWidget *widget, const QString &name) {
        QApplication::processEvents();
        const QImage picture = widget->grab().toImage();
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.width(), widget->width() * int(picture.devicePixelRatio()));
        QVERIFY(picture.save(u"%1/%2-%3x%4.png"_s.arg(folder, name).arg(size.width()).arg(size.height())));
    };
    QCOMPARE(w.view->size(), size);
    shoot(w.view.get(), u"week"_s);
    EventView *block = w.block(title);
    QVERIFY(block);
    const BlockTextLayout::Part drawn = block->textLayout().title;
    QVERIFY(drawn.shown);
    QVERIFY(drawn.rect.right() <= block->rect().width());
    QVERIFY(drawn.text.endsWith(u'…') && title.startsWith(drawn.text.chopped(1)));

    click(w.rows(), block);
    SprintView *sheet = w.grid()->sheet();
    QVERIFY(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), weekWaitMs);
    QLineEdit *field = sheet->evenementSection()->titleField();
    // Read from its start, not scrolled to its "…".
    QVERIFY(field->text().startsWith(u"Point équipe"_s));
    QCOMPARE(field->cursorPosition(), 0);
    QVERIFY(field->width() < sheet->width());
    shoot(sheet, u"editor"_s);
    closeSheet(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(!w.grid()->sheet(), weekWaitMs);
}

QTEST_MAIN(TstHugeTexts)
#include "tst_hugetexts.moc"
