/*
 * Checks colorsFromHex, which turns a map from pseudo to hex text into a map from pseudo to
 * QColor, and colorsToHex, which writes colors back as upper-case "#RRGGBB" text. The readsText
 * rows pin the parsing rules. Hashes are dropped wherever they stand. A text of the wrong length
 * reads as black. Otherwise the value is read as hex with a leading blank or a 0x prefix allowed,
 * and reading stops at the first non-hex character. The remaining cases check that a write after a
 * read is stable, that every key survives and that an invalid QColor has a defined text form.
 */
#include "service/Colors.h"

#include <QTest>

class TestPeopleColors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsText_data();
    void readsText();
    void writtenFormSurvivesReadAndWrite();
    void lowerCaseComesBackUpperCase();
    void keepsEveryPseudo();
    void colourWithoutComponentsIsBlackText();
};

void TestPeopleColors::readsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");

    QTest::newRow("hash and lower case") << "#3fa2c7" << 0x3f << 0xa2 << 0xc7;
    QTest::newRow("no hash, upper case") << "3FA2C7" << 0x3f << 0xa2 << 0xc7;
    QTest::newRow("two hashes") << "##3FA2C7" << 0x3f << 0xa2 << 0xc7;
    QTest::newRow("hash inside") << "3FA#2C7" << 0x3f << 0xa2 << 0xc7;
    QTest::newRow("three digits is black") << "#FFF" << 0 << 0 << 0;
    QTest::newRow("seven digits is black") << "#3FA2C70" << 0 << 0 << 0;
    QTest::newRow("empty is black") << "" << 0 << 0 << 0;
    // Reading stops at "G", leaving 0x12 = 18, which falls entirely in the blue byte.
    QTest::newRow("digits stop at the first non-hex") << "12G456" << 0 << 0 << 18;
    // The value 0x1234 splits as red 0, green 0x12 = 18 and blue 0x34 = 52.
    QTest::newRow("0x prefix") << "0x1234" << 0 << 18 << 52;
    QTest::newRow("0X prefix") << "0X00ff" << 0 << 0 << 255;
    // The five digits after the blank read as 0x012345, so red is 0x01.
    QTest::newRow("leading blank skipped") << " 12345" << 0x01 << 0x23 << 0x45;
    QTest::newRow("no digit at all is black") << "GGGGGG" << 0 << 0 << 0;
    QTest::newRow("white") << "#FFFFFF" << 255 << 255 << 255;
}

void TestPeopleColors::readsText()
{
    QFETCH(QString, text);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);

    // One pseudo goes in and one entry comes out, even for text that reads as black.
    const QHash<QString, QColor> colors = colorsFromHex({{QStringLiteral("ann"), text}});
    QCOMPARE(colors.size(), 1);
    const QColor c = colors.value(QStringLiteral("ann"));
    // An unreadable text gives an opaque black color, not an invalid QColor.
    QVERIFY(c.isValid());
    QCOMPARE(c.red(), red);
    QCOMPARE(c.green(), green);
    QCOMPARE(c.blue(), blue);
    QCOMPARE(c.alpha(), 255);
}

void TestPeopleColors::writtenFormSurvivesReadAndWrite()
{
    // Every component value, in each of the three places, comes back as written.
    QHash<QString, QString> texts;
    for (int v = 0; v < 256; ++v) {
        // Gives two zero-padded upper-case digits, for example 10 becomes "0A".
        const QString two = QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
        // Each channel runs through 0 to 255 in turn while the other two hold fixed values, giving
        // 768 distinct keys.
        texts.insert(QStringLiteral("r%1").arg(v), QStringLiteral("#%1%2%3").arg(two, QStringLiteral("00"), QStringLiteral("7F")));
        texts.insert(QStringLiteral("g%1").arg(v), QStringLiteral("#%1%2%3").arg(QStringLiteral("FF"), two, QStringLiteral("01")));
        texts.insert(QStringLiteral("b%1").arg(v), QStringLiteral("#%1%2%3").arg(QStringLiteral("80"), QStringLiteral("FE"), two));
    }
    // Whole-map equality requires the '#', upper case and exactly two digits per channel.
    QCOMPARE(colorsToHex(colorsFromHex(texts)), texts);
}

void TestPeopleColors::lowerCaseComesBackUpperCase()
{
    const QHash<QString, QString> back = colorsToHex(colorsFromHex(
        {{QStringLiteral("a"), QStringLiteral("#3fa2c7")}, {QStringLiteral("b"), QStringLiteral("##3FA2C7")},
         {QStringLiteral("c"), QStringLiteral("#FFF")}}));
    QCOMPARE(back.value(QStringLiteral("a")), QStringLiteral("#3FA2C7"));
    QCOMPARE(back.value(QStringLiteral("b")), QStringLiteral("#3FA2C7"));
    // "#FFF" reads as black, so it comes back as "#000000", not white.
    QCOMPARE(back.value(QStringLiteral("c")), QStringLiteral("#000000"));
}

void TestPeopleColors::keepsEveryPseudo()
{
    const QHash<QString, QString> texts{{QStringLiteral("ann"), QStringLiteral("#112233")},
                                        {QStringLiteral("bob"), QStringLiteral("junk")},
                                        {QString(), QStringLiteral("#445566")}};
    const QHash<QString, QColor> colors = colorsFromHex(texts);
    // An unreadable text and an empty pseudo each keep their key.
    QCOMPARE(colors.keys().size(), 3);
    for (const QString &pseudo : texts.keys())
        QVERIFY2(colors.contains(pseudo), qPrintable(pseudo));
}

void TestPeopleColors::colourWithoutComponentsIsBlackText()
{
    QCOMPARE(colorsToHex({{QStringLiteral("x"), QColor()}}).value(QStringLiteral("x")), QStringLiteral("#000000"));
}

QTEST_GUILESS_MAIN(TestPeopleColors)
#include "tst_people_colors.moc"
