#include "ScriptedAlerts.h"
#include "TestAwait.h"

#include "platform/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Starts an alert and keeps its outcome; the alert stays open until answered.
struct PendingAnswer
{
    std::shared_ptr<TaskOutcome<int>> outcome = std::make_shared<TaskOutcome<int>>();
};

QCoro::Task<> run(QCoro::Task<int> task, std::shared_ptr<TaskOutcome<int>> outcome)
{
    outcome->value = co_await std::move(task);
    outcome->finished = true;
}

PendingAnswer startAlert(const QString &title, const QString &message, const QStringList &buttons)
{
    PendingAnswer pending;
    run(Alerts::ask(title, message, buttons), pending.outcome);
    return pending;
}

QMessageBox *openBox()
{
    QMessageBox *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                found = box;
        }
        return found != nullptr;
    });
    return found;
}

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
    void escapeAnswersWithTheLastButton();
    void closingTheParentWindowEndsTheWait();
    void scriptedAnswers();
    void scriptedFlagsUnscriptedAlerts();

private:
    std::unique_ptr<QMainWindow> m_window;
};

void TestAlerts::init()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->resize(400, 300);
    m_window->show();
    Alerts::setParentWindow(m_window.get());
}

void TestAlerts::cleanup()
{
    Alerts::setParentWindow(nullptr);
    m_window.reset();
}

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
    QMessageBox *box = openBox();
    QVERIFY(box);
    // Shown with open(): the caller is suspended, the event loop runs on.
    QVERIFY(!pending.outcome->finished);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->parentWidget(), m_window.get());

    QStringList shown;
    for (QAbstractButton *button : box->buttons())
        shown.append(button->text());
    std::sort(shown.begin(), shown.end());
    QStringList sortedButtons = buttons;
    std::sort(sortedButtons.begin(), sortedButtons.end());
    QCOMPARE(shown, sortedButtons);

    QAbstractButton *button = buttonTitled(box, pressed);
    QVERIFY(button);
    button->click();

    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
    QCOMPARE(pending.outcome->value, std::optional<int>(answer));
}

void TestAlerts::messageBoxShowsTextsAsPlainText()
{
    const QString title = u"<b>Point</b> & co"_s;
    const QString message = u"<i>Salle 3</i>\n<a href=\"https://example.org\">lien</a>"_s;
    const PendingAnswer pending = startAlert(title, message, {u"OK"_s});
    QMessageBox *box = openBox();
    QVERIFY(box);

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
    const QString title = QString::fromUtf16(u"Facture \u202Efdp.exe");
    const QString message = QString::fromUtf16(u"Salle \u2067B\u2069\n\u200Fpas de lien fourni");
    const PendingAnswer pending = startAlert(title, message, {u"Ajouter"_s, u"Annuler"_s});
    QMessageBox *box = openBox();
    QVERIFY(box);

    QCOMPARE(box->findChild<QLabel *>(u"qt_msgbox_label"_s)->text(), u"Facture fdp.exe"_s);
    QCOMPARE(box->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s)->text(), u"Salle B\npas de lien fourni"_s);

    buttonTitled(box, u"Annuler"_s)->click();
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
}

void TestAlerts::escapeAnswersWithTheLastButton()
{
    const PendingAnswer pending = startAlert(u"Titre"_s, u"Message"_s, {u"Ajouter"_s, u"Annuler"_s});
    QMessageBox *box = openBox();
    QVERIFY(box);
    QTest::keyClick(box, Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
    QCOMPARE(pending.outcome->value, std::optional<int>(1));
}

void TestAlerts::closingTheParentWindowEndsTheWait()
{
    const PendingAnswer pending = startAlert(u"Titre"_s, u"Message"_s, {u"Ajouter"_s, u"Annuler"_s});
    QPointer<QMessageBox> box = openBox();
    QVERIFY(box);
    m_window.reset(); // takes the alert with it
    QVERIFY(box.isNull());
    QVERIFY(QTest::qWaitFor([&] { return pending.outcome->finished; }));
    QCOMPARE(pending.outcome->value, std::optional<int>(-1));
}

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
