// Qt's own texts after the program's start-up: the standard colour dialog's
// labels and the connection errors of the HTTP client that alerts quote are
// French. A test program of its own, so that the texts are seen in English
// before the start-up and French after it.
#include "ServiceFixture.h"
#include "TestAwait.h"

#include "platform/HttpClient.h"
#include "shell/MyApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The texts of the colour dialog's labels and buttons, without shortcut marks.
QStringList colourDialogTexts()
{
    QColorDialog dialog;
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        texts.append(label->text().remove(u'&'));
    for (const QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        texts.append(button->text().remove(u'&'));
    return texts;
}

// What the program's HTTP client says of a service address nobody listens
// on: the system's refusal, in Qt's words.
QString refusedConnectionText()
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return {};
    const quint16 port = closed.serverPort();
    closed.close();
    const TaskOutcome<HttpResponse> outcome =
        awaitTask(HttpClient::shared().fetch("GET", QUrl(u"http://127.0.0.1:%1/"_s.arg(port)), {}));
    if (!outcome.value || outcome.value->transportOk)
        return {};
    return outcome.value->errorString;
}

// Where a text of Qt's comes from.
enum class QtText { colourDialog, connectionRefused };

} // namespace

Q_DECLARE_METATYPE(QtText)

class TstQtTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void frenchAfterStartUp_data();
    void frenchAfterStartUp();

private:
    std::unique_ptr<ServiceFixture> m_fixture;
    std::unique_ptr<QuorvelAPI> m_api;
    std::unique_ptr<MyApp> m_app;
};

void TstQtTranslations::initTestCase()
{
    // Before the start-up, Qt speaks English here (the tests run with LANG=C).
    const QStringList english = colourDialogTexts();
    QVERIFY2(english.contains(u"Hue:"_s), qPrintable(english.join(u", "_s)));
    QCOMPARE(refusedConnectionText(), u"Connection refused"_s);

    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    m_app = std::make_unique<MyApp>(m_fixture->config(), m_api.get());
}

void TstQtTranslations::frenchAfterStartUp_data()
{
    QTest::addColumn<QtText>("source");
    QTest::addColumn<QString>("text");
    for (const QString &label : {u"Teinte :"_s, u"Rouge :"_s, u"Vert :"_s, u"Bleu :"_s, u"Canal alpha :"_s,
                                 u"Couleurs de base"_s, u"Couleurs personnalisées"_s,
                                 u"Ajouter aux couleurs personnalisées"_s,
                                 u"Sélectionner une couleur à l'écran"_s})
        QTest::addRow("colour dialog: %s", qPrintable(label)) << QtText::colourDialog << label;
    QTest::newRow("connection refused") << QtText::connectionRefused << u"Connexion refusée"_s;
}

void TstQtTranslations::frenchAfterStartUp()
{
    QFETCH(QtText, source);
    QFETCH(QString, text);
    switch (source) {
    case QtText::colourDialog: {
        const QStringList texts = colourDialogTexts();
        QVERIFY2(texts.contains(text), qPrintable(texts.join(u", "_s)));
        QVERIFY(!texts.contains(u"Hue:"_s));
        break;
    }
    case QtText::connectionRefused:
        QCOMPARE(refusedConnectionText(), text);
        break;
    }
}

QTEST_MAIN(TstQtTranslations)
#include "tst_qttranslations.moc"
