/*
 * Tests the alerts facade: Alerts::ask shows a title, a message and buttons, and its task answers
 * with the index of the chosen button. With RealAlerts, the answer comes from a window-modal
 * QMessageBox over the parent window that init() sets; with ScriptedAlerts, it comes from queued
 * answers and no box opens. The helpers start the ask's task through run(), which stores the
 * answer in a shared TaskOutcome. The tests then click buttons or press keys and poll that outcome
 * with QTest::qWaitFor. Each test gets a new parent window, and cleanup() clears it from Alerts
 * before destroying it.
 */
#include "RealAlerts.h"
#include "ScriptedAlerts.h"
#include "TestAwait.h"

#include "platform/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QTest>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Starts an alert and keeps its outcome; the alert stays open until answered.
struct PendingAnswer
{
    // Shared, because the running coroutine in run() writes the outcome while the test reads it.
    // It lives as long as either side holds it.
    std::shared_ptr<TaskOutcome<int>> outcome = std::make_shared<TaskOutcome<int>>();
};

// The value is stored before finished is set, so a test that sees finished reads the final answer.
QCoro::Task<> run(QCoro::Task<int> task, std::shared_ptr<TaskOutcome<int>> outcome)
{
    outcome->value = co_await std::move(task);
    outcome->finished = true;
}

// The task returned by run() is not kept. The outcome is the only way the test reads the answer.
PendingAnswer startAlert(const QString &title, const QString &message, const QStringList &buttons)
{
    PendingAnswer pending;
    run(Alerts::ask(title, message, buttons), pending.outcome);
    return pending;
}

// A style whose dialogs lay their buttons out as one desktop does.
class DesktopButtonOrder : public QProxyStyle
{
public:
    // Built on Fusion so the layout does not depend on the host's style. Only the dialog-button
    // layout hint is replaced; every other hint comes from the base style.
    explicit DesktopButtonOrder(int layout) : QProxyStyle(QStringLiteral("Fusion")), m_layout(layout) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        if (hint == QStyle::SH_DialogButtonLayout)
            return m_layout;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    int m_layout;
};

// Builders for AlertButton with each role. A button is the default only when the caller says so.
AlertButton cancel(const QString &text, bool isDefault = false)
{
    return AlertButton{.text = text, .role = AlertRole::cancel, .isDefault = isDefault};
}
AlertButton destructive(const QString &text, bool isDefault = false)
{
    return AlertButton{.text = text, .role = AlertRole::destructive, .isDefault = isDefault};
}
AlertButton plain(const QString &text, bool isDefault = false)
{
    return AlertButton{.text = text, .role = AlertRole::plain, .isDefault = isDefault};
}

// Finds the first button with the given text, or nullptr when none has it.
QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

class TestAlerts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void messageBoxAnswersWithTheButtonIndex_data();
    void messageBoxAnswersWithTheButtonIndex();
    void messageBoxShowsTextsAsPlainText();
    void messageBoxShowsTextsInStoredOrder();
    void keysAnswer_data();
    void keysAnswer();
    void keysAnswerPlainAlerts_data();
    void keysAnswerPlainAlerts();
    void buttonsKeepTheirOrderOnEveryDesktop_data();
    void buttonsKeepTheirOrderOnEveryDesktop();
    void closingTheParentWindowEndsTheWait();
    void realAlertsGoneWithABoxOpen_data();
    void realAlertsGoneWithABoxOpen();
    void realAlertsGoneWaitForTheirTasks();
    void scriptedAnswers();
    void scriptedFlagsUnscriptedAlerts();

private:
    std::unique_ptr<QMainWindow> m_window;
};

// Shown, so that boxes open over a visible window and can be window-modal children of it.
void TestAlerts::init()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(400, 300);
    m_window->show();
    Alerts::setParentWindow(m_window.get());
}

// The parent is cleared from Alerts first, so no later alert is parented to the window that is
// being destroyed.
void TestAlerts::cleanup()
{
    Alerts::setParentWindow(nullptr);
    m_window.reset();
}

// The answer is the index of the pressed button in the list given to ask, whatever the box's own
// order.
void TestAlerts::messageBoxAnswersWithTheButtonIndex_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<int>("answer");

    QTest::newRow("first") << QStringList{u"Ajouter"_s, u"Annuler"_s} << u"Ajouter"_s << 0;
    QTest::newRow("second") << QStringList{u"Ajouter"_s, u"Annuler"_s} << u"Annuler"_s << 1;
    QTest::newRow("one button") << QStringList{u"OK"_s} << u"OK"_s << 0;
    QTest::newRow("third of three")
        << QStringList{u"Seul"_s, u"Tous"_s, u"Annuler"_s} << u"Annuler"_s << 2;
}

void TestAlerts::messageBoxAnswersWithTheButtonIndex()
{
    QFETCH(QStringList, buttons);
    QFETCH(QString, pressed);
    QFETCH(int, answer);

    const PendingAnswer pending = startAlert(u"Titre"_s, u"Message"_s, buttons);
    QMessageBox *box = RealAlerts::openBox();
    QVERIFY(box);
    // Shown with open(): the caller is suspended, the event loop runs on.
    QVERIFY(!pending.outcome->finished);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->parentWidget(), m_window.get());

    QStringList shown;
    for (QAbstractButton *button : box->buttons())
        shown.append(button->text());
    // Both lists are sorted because box->buttons() need not follow the given order. Only the set
    // of texts is compared here; the order on screen is checked in
    // buttonsKeepTheirOrderOnEveryDesktop.
    std::sort(shown.begin(), shown.end());
    QStringList sortedButtons = buttons;
    std::sort(sortedButtons.begin(), sortedButtons.end());
    QCOMPARE(shown, sortedButtons);

    QAbstractButton *button = buttonTitled(box, pressed);
    QVERIFY(button);
    button->click();

    // qWaitFor runs the event loop until the coroutine has stored its answer, or until its default
    // timeout.
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
    QCOMPARE(pending.outcome->value, std::optional<int>(answer));
}

// The title and message hold markup and a link. Both labels must be plain text, so the markup
// shows as typed and nothing is rendered or clickable.
void TestAlerts::messageBoxShowsTextsAsPlainText()
{
    const QString title = u"<b>Point</b> & co"_s;
    const QString message = u"<i>Salle 3</i>\n<a href=\"https://example.org\">lien</a>"_s;
    const PendingAnswer pending = startAlert(title, message, {u"OK"_s});
    QMessageBox *box = RealAlerts::openBox();
    QVERIFY(box);

    // The title goes to Qt's main message label and the message to its informative label, found by
    // their internal object names.
    auto *text = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
    auto *informative = box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s);
    QVERIFY(text && informative);
    QCOMPARE(text->textFormat(), Qt::PlainText);
    QCOMPARE(text->text(), title);
    QCOMPARE(informative->textFormat(), Qt::PlainText);
    QCOMPARE(informative->text(), message);

    buttonTitled(box, u"OK"_s)->click();
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
}

// An event's title from a calendar file, in the import's confirmation.
void TestAlerts::messageBoxShowsTextsInStoredOrder()
{
    // The title and message carry Unicode bidirectional controls, which can make the end of a text
    // display reversed. The labels must hold the texts without them, so they read in stored order.
    const QString title = QString::fromUtf16(u"Facture \u202Efdp.exe");
    const QString message = QString::fromUtf16(u"Salle \u2067B\u2069\n\u200Fpas de lien fourni");
    const PendingAnswer pending = startAlert(title, message, {u"Ajouter"_s, u"Annuler"_s});
    QMessageBox *box = RealAlerts::openBox();
    QVERIFY(box);

    QCOMPARE(box->findChild<QLabel *>(u"qt_msgbox_label"_s)->text(), u"Facture fdp.exe"_s);
    QCOMPARE(box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s)->text(), u"Salle B\npas de lien fourni"_s);

    buttonTitled(box, u"Annuler"_s)->click();
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
}

// For each set of buttons, Return and Enter must give the same answer, and Escape is checked on
// its own. Taken together, the rows require this: Escape answers the cancel button; Return answers
// the declared default unless it is destructive, and then the cancel button; with no cancel
// button, neither key answers.
void TestAlerts::keysAnswer_data()
{
    QTest::addColumn<QList<AlertButton>>("buttons");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("answer"); // empty: the alert stays open

    const QList<AlertButton> deletion{cancel(u"Annuler"_s, true), destructive(u"Supprimer"_s)};
    const QList<AlertButton> shared{cancel(u"Annuler"_s, true), destructive(u"Tous"_s), destructive(u"Seul"_s)};
    const QList<AlertButton> confirmation{plain(u"Ajouter"_s, true), cancel(u"Annuler"_s)};
    // Declared by mistake as the default, a destructive button still never answers Return.
    const QList<AlertButton> misdeclared{cancel(u"Annuler"_s), destructive(u"Quitter"_s, true)};
    const QList<AlertButton> noCancel{destructive(u"Tous"_s, true), destructive(u"Seul"_s)};
    const QList<AlertButton> cancelLast{destructive(u"Supprimer"_s), cancel(u"Annuler"_s, true)};
    for (const auto &[name, buttons, onReturn, onEscape] :
         {std::tuple{"deletion", deletion, u"Annuler"_s, u"Annuler"_s},
          std::tuple{"shared deletion", shared, u"Annuler"_s, u"Annuler"_s},
          std::tuple{"confirmation", confirmation, u"Ajouter"_s, u"Annuler"_s},
          std::tuple{"destructive declared default", misdeclared, u"Annuler"_s, u"Annuler"_s},
          std::tuple{"destructive only", noCancel, QString(), QString()},
          std::tuple{"cancel shown last", cancelLast, u"Annuler"_s, u"Annuler"_s}}) {
        QTest::addRow("%s, Return", name) << buttons << int(Qt::Key_Return) << onReturn;
        QTest::addRow("%s, Enter", name) << buttons << int(Qt::Key_Enter) << onReturn;
        QTest::addRow("%s, Escape", name) << buttons << int(Qt::Key_Escape) << onEscape;
    }
}

// press() returns the text of the button that answered the key, or an empty text when the box
// stays open.
void TestAlerts::keysAnswer()
{
    QFETCH(QList<AlertButton>, buttons);
    QFETCH(int, key);
    QFETCH(QString, answer);

    RealAlerts alerts;
    const auto outcome = std::make_shared<TaskOutcome<int>>();
    run(Alerts::ask(u"Titre"_s, u"Message"_s, buttons), outcome);
    QCOMPARE(alerts.press(Qt::Key(key)), answer);
    // An unanswered box is closed with a button, so the coroutine ends before the test does.
    if (answer.isEmpty()) {
        QMessageBox *box = RealAlerts::openBox();
        QVERIFY(box && box->isVisible());
        QVERIFY(!outcome->finished);
        box->buttons().first()->click(); // a button still closes it
    }
    QVERIFY(QTest::qWaitFor([&] { return outcome->finished; }));
    // The request as recorded: its buttons, roles, cancel index and default index. The answer must
    // agree with them.
    const AlertRequest &asked = alerts.shown().first();
    QVERIFY(outcome->value);
    const int index = *outcome->value;
    QVERIFY(index >= 0);
    if (!answer.isEmpty()) {
        QCOMPARE(asked.buttons.at(index), answer);
        QVERIFY(asked.roles.at(index) != AlertRole::destructive);
        // Escape must give the recorded cancel button, and Return or Enter the recorded default,
        // which was already checked not to be destructive.
        QCOMPARE(index, key == Qt::Key_Escape ? asked.cancelButton : asked.defaultButton);
    }
}

void TestAlerts::keysAnswerPlainAlerts_data()
{
    // Alerts given as texts only: information alerts ("OK") and choices with
    // nothing to lose. The first button answers Return, the last Escape.
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("answer");
    QTest::newRow("information, Return") << QStringList{u"OK"_s} << int(Qt::Key_Return) << u"OK"_s;
    QTest::newRow("information, Escape") << QStringList{u"OK"_s} << int(Qt::Key_Escape) << u"OK"_s;
    QTest::newRow("two choices, Return") << QStringList{u"Réessayer"_s, u"Fermer"_s} << int(Qt::Key_Return)
                                         << u"Réessayer"_s;
    QTest::newRow("two choices, Escape") << QStringList{u"Réessayer"_s, u"Fermer"_s} << int(Qt::Key_Escape)
                                         << u"Fermer"_s;
}

void TestAlerts::keysAnswerPlainAlerts()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, key);
    QFETCH(QString, answer);
    RealAlerts alerts;
    const PendingAnswer pending = startAlert(u"Titre"_s, u"Message"_s, buttons);
    QCOMPARE(alerts.press(Qt::Key(key)), answer);
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
    // The expected index is the answer's place in the list: Fermer gives 1, and OK gives 0 for
    // both keys.
    QCOMPARE(pending.outcome->value, std::optional<int>(int(buttons.indexOf(answer))));
}

void TestAlerts::buttonsKeepTheirOrderOnEveryDesktop_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("Windows") << int(QDialogButtonBox::WinLayout);
    QTest::newRow("macOS") << int(QDialogButtonBox::MacLayout);
    QTest::newRow("KDE") << int(QDialogButtonBox::KdeLayout);
    QTest::newRow("GNOME") << int(QDialogButtonBox::GnomeLayout);
    QTest::newRow("Android") << int(QDialogButtonBox::AndroidLayout);
}

void TestAlerts::buttonsKeepTheirOrderOnEveryDesktop()
{
    QFETCH(int, layout);
    const QString before = QApplication::style()->name();
    // QApplication takes ownership of the new style. The old style is restored by name at the end.
    QApplication::setStyle(new DesktopButtonOrder(layout));

    const QList<AlertButton> buttons{cancel(u"Annuler"_s, true), destructive(u"Tous"_s), plain(u"Seul"_s)};
    const auto outcome = std::make_shared<TaskOutcome<int>>();
    run(Alerts::ask(u"Titre"_s, u"Message"_s, buttons), outcome);
    QMessageBox *box = RealAlerts::openBox();
    QVERIFY(box);
    QList<QAbstractButton *> shown = box->buttons();
    // Sorted by horizontal position within the box, so the comparison is on the order the user
    // sees, left to right.
    std::sort(shown.begin(), shown.end(), [box](QAbstractButton *a, QAbstractButton *b) {
        return a->mapTo(box, QPoint()).x() < b->mapTo(box, QPoint()).x();
    });
    QStringList order;
    for (QAbstractButton *button : shown)
        order.append(button->text());
    // The box is closed and the style restored before the comparison, so a failing compare does
    // not leave an open box or the proxy style to later tests.
    box->buttons().first()->click();
    QVERIFY(QTest::qWaitFor([&] { return outcome->finished; }));
    QApplication::setStyle(before);
    // Whatever the layout hint, the buttons must appear in the order given to ask.
    QCOMPARE(order, (QStringList{u"Annuler"_s, u"Tous"_s, u"Seul"_s}));
}

void TestAlerts::closingTheParentWindowEndsTheWait()
{
    const PendingAnswer pending = startAlert(u"Titre"_s, u"Message"_s, {u"Ajouter"_s, u"Annuler"_s});
    QPointer<QMessageBox> box = RealAlerts::openBox();
    QVERIFY(box);
    // Destroying the parent deletes its child box, which the QPointer shows. The caller then gets
    // -1, the answer for a box closed without any button.
    m_window.reset(); // takes the alert with it
    QVERIFY(box.isNull());
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
    QCOMPARE(pending.outcome->value, std::optional<int>(-1));
}

// The answer given when RealAlerts goes away with the box open: the cancel button's index if there
// is one, otherwise -1.
void TestAlerts::realAlertsGoneWithABoxOpen_data()
{
    QTest::addColumn<QList<AlertButton>>("buttons");
    QTest::addColumn<int>("answer");

    QTest::newRow("confirmation: its cancel button")
        << QList<AlertButton>{plain(u"Ajouter"_s, true), cancel(u"Annuler"_s)} << 1;
    QTest::newRow("information: its one button") << QList<AlertButton>{cancel(u"OK"_s, true)} << 0;
    QTest::newRow("no cancel button: no button")
        << QList<AlertButton>{destructive(u"Tous"_s, true), destructive(u"Seul"_s)} << -1;
}

// A check that fails while a box is open ends the test function, and the
// RealAlerts on its stack with it, before the fixture goes. The box is closed
// as Escape would close it, and the asker has its answer before the object
// is gone: not in the next test, with the fixture destroyed.
void TestAlerts::realAlertsGoneWithABoxOpen()
{
    QFETCH(QList<AlertButton>, buttons);
    QFETCH(int, answer);

    std::optional<RealAlerts> alerts(std::in_place);
    const auto outcome = std::make_shared<TaskOutcome<int>>();
    run(Alerts::ask(u"Titre"_s, u"Message"_s, buttons), outcome);
    const QPointer<QMessageBox> box = RealAlerts::openBox();
    QVERIFY(box);

    // The outcome must be finished right after the reset, without spinning the event loop. The
    // message-box presenter must be back afterwards.
    alerts.reset();
    QVERIFY(outcome->finished);
    QCOMPARE(outcome->value, std::optional<int>(answer));
    QVERIFY(!box || !box->isVisible());
    QVERIFY(dynamic_cast<MessageBoxPresenter *>(Alerts::presenter()));
}

namespace {

// The first ask gets 1, its cancel text, and after the pause the second ask gets 0, its one
// button. Both come only if the alerts drive the task past the sleep as they go away.
QCoro::Task<QList<int>> askTwiceWithAPause()
{
    // Named lists: g++ 12 mishandles a braced temporary that lives across a suspension.
    const QStringList choice{u"Ajouter"_s, u"Annuler"_s};
    const QStringList information{u"OK"_s};
    QList<int> answers;
    answers.append(co_await Alerts::ask(u"Un"_s, u"m1"_s, choice));
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    answers.append(co_await Alerts::ask(u"Deux"_s, u"m2"_s, information));
    co_return answers;
}

} // namespace

// A task started through the alerts has ended by the time they are gone,
// whatever it asked or awaited after the box that was open.
void TestAlerts::realAlertsGoneWaitForTheirTasks()
{
    std::optional<RealAlerts> alerts(std::in_place);
    const auto outcome = alerts->start(askTwiceWithAPause());
    QVERIFY(RealAlerts::openBox());
    QVERIFY(!outcome->finished);

    // Destroying the alerts carries the task through its first box, the 50 ms pause and the second
    // box, so it has finished with {1, 0}, and no box is left open.
    alerts.reset();
    QVERIFY(outcome->finished);
    QCOMPARE(outcome->value, std::optional<QList<int>>(QList<int>{1, 0}));
    QCOMPARE(RealAlerts::openBox(0), nullptr);
}

// Scripted answers are queued in order, by button text or by index, and each ask takes the next
// one. Every request is recorded with its title, message and buttons.
void TestAlerts::scriptedAnswers()
{
    ScriptedAlerts alerts;
    alerts.answer(u"Annuler"_s);
    alerts.answer(0);

    const auto first = awaitTask(Alerts::ask(u"Un"_s, u"m1"_s, {u"Ajouter"_s, u"Annuler"_s}));
    const auto second = awaitTask(Alerts::ask(u"Deux"_s, u"m2"_s, {u"OK"_s}));
    QCOMPARE(first.value, std::optional<int>(1));
    QCOMPARE(second.value, std::optional<int>(0));
    QCOMPARE(alerts.titles(), (QStringList{u"Un"_s, u"Deux"_s}));
    QCOMPARE(alerts.shown().at(0).message, u"m1"_s);
    QCOMPARE(alerts.shown().at(0).buttons, (QStringList{u"Ajouter"_s, u"Annuler"_s}));
    QVERIFY(alerts.unexpected().isEmpty());
    // No message box was opened meanwhile.
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox *>(widget));
}

// The scripted Supprimer matches no offered button. Both asks answer -1, and both are listed as
// unexpected.
void TestAlerts::scriptedFlagsUnscriptedAlerts()
{
    {
        ScriptedAlerts alerts;
        alerts.answer(u"Supprimer"_s);
        QCOMPARE(awaitTask(Alerts::ask(u"Un"_s, {}, {u"OK"_s})).value, std::optional<int>(-1));
        QCOMPARE(awaitTask(Alerts::ask(u"Deux"_s, {}, {u"OK"_s})).value, std::optional<int>(-1));
        QCOMPARE(alerts.unexpected().size(), 2);
    }
    // Gone with its scope: the message-box presenter is back.
    QVERIFY(dynamic_cast<MessageBoxPresenter *>(Alerts::presenter()));
}

QTEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
