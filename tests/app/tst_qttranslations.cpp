// Qt's own texts after the program's start-up: the standard colour dialog's
// labels are French. A test program of its own, so that the texts are seen in
// English before the start-up and French after it. (The HTTP client's
// failures are the program's own French texts, whatever the language.)
#include "ServiceFixture.h"

#include "shell/MyApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QLabel>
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

} // namespace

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

    m_fixture = std::make_unique<ServiceFixture>();
    QVERIFY(m_fixture->ok());
    m_api = m_fixture->makeApi();
    m_app = std::make_unique<MyApp>(m_fixture->config(), m_api.get());
}

void TstQtTranslations::frenchAfterStartUp_data()
{
    QTest::addColumn<QString>("text");
    for (const QString &label : {u"Teinte :"_s, u"Rouge :"_s, u"Vert :"_s, u"Bleu :"_s, u"Canal alpha :"_s,
                                 u"Couleurs de base"_s, u"Couleurs personnalisées"_s,
                                 u"Ajouter aux couleurs personnalisées"_s,
                                 u"Sélectionner une couleur à l'écran"_s})
        QTest::addRow("colour dialog: %s", qPrintable(label)) << label;
}

void TstQtTranslations::frenchAfterStartUp()
{
    QFETCH(QString, text);
    const QStringList texts = colourDialogTexts();
    QVERIFY2(texts.contains(text), qPrintable(texts.join(u", "_s)));
    QVERIFY(!texts.contains(u"Hue:"_s));
}

QTEST_MAIN(TstQtTranslations)
#include "tst_qttranslations.moc"
