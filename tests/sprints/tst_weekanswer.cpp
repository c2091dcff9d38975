// The week query's answer read straight from its bytes, set against the
// decoding through a JSON document: the same items, or the same error, for
// answers of the usual form and for answers that stray from it; the texts
// items repeat are shared.
#include "platform/Errors.h"
#include "platform/Json.h"
#include "service/Sprint.h"
#include "service/WeekAnswer.h"

#include <QTest>

namespace {

// The seven required members; `extra` is spliced in before the closing brace.
QByteArray item(const QByteArray &id, const QByteArray &extra = {}, const QByteArray &title = "\"Revue\"")
{
    // The title is written as raw JSON, so callers pass a quoted text, an escaped one or null, and
    // extra must begin with its own comma. The time is the only "0.5" in the result, which is why
    // rows change the time with replace("0.5", …). For example, item("1") gives
    // {"id":"1","title":"Revue","time":0.5,…,"last_update":"2025-03-01 10:00:00"}.
    return R"({"id":")" + id + R"(","title":)" + title
        + R"(,"time":0.5,"start_date":"2025-03-10","end_date":"2025-03-10","assigned_people":"ana",)"
          R"("last_update":"2025-03-01 10:00:00")"
        + extra + "}";
}

// Puts the items in the data.Sprint array and writes around as raw members after data. This lets
// rows flip success, drop it or add unknown members; answer({}) gives an empty array.
QByteArray answer(const QByteArray &items, const QByteArray &around = R"("success":true)")
{
    return R"({"data":{"Sprint":[)" + items + "]}," + around + "}";
}

// What the decoding through the document gives: its items, or its error.
struct Decoded {
    // Empty when the decoder threw; error then holds the member the exception names, a space and
    // its description.
    std::optional<SprintSearchResponse> response;
    QString error;
};

// Only DecodingError is caught, so any other exception still fails the test. Two decoders agree on
// a failure only when they blame the same member with the same words.
template<typename F>
Decoded decoded(F decode)
{
    Decoded d;
    try {
        d.response = decode();
    } catch (const DecodingError &e) {
        d.error = e.member() + u' ' + e.description();
    }
    return d;
}

} // namespace

class TstWeekAnswer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsTheDocument_data();
    void sameAsTheDocument();
    void repeatedTextsAreShared();
};

void TstWeekAnswer::sameAsTheDocument_data()
{
    // Each row is one whole answer as bytes; usual says whether WeekAnswer::read on its own must
    // accept it.
    QTest::addColumn<QByteArray>("json");
    // Whether it is of the usual form, read without the document.
    QTest::addColumn<bool>("usual");

    // Every optional member the rows use, all written as texts and appended after last_update.
    const QByteArray optionals = R"(,"description":"Salle 2","project_id":"152","start_hour":"09:00",)"
                                 R"("end_hour":"10:30","project_rate_card_id":"802","tags":"atelier","proposal_id":"0")";
    QTest::newRow("every member") << answer(item("1", optionals)) << true;
    QTest::newRow("two items") << answer(item("1", optionals) + "," + item("2")) << true;
    QTest::newRow("no item") << answer({}) << true;
    QTest::newRow("not a success") << answer(item("1"), R"("success":false)") << true;
    QTest::newRow("nulls") << answer(item("1", R"(,"description":null,"start_hour":null,"tags":null)")) << true;
    // Spaces, tabs and CR LF around the tokens, with success written before data.
    QTest::newRow("blanks everywhere")
        << QByteArray(" {\n\t\"success\" : true ,\r\n \"data\" : { \"Sprint\" : [ ")
               + item("1", R"( , "end_hour" : "" )") + " ] } } \n"
        << true;
    // Only the required members, in reverse order, with an integer time and success written first.
    QTest::newRow("members in any order")
        << QByteArray(R"({"success":true,"data":{"Sprint":[{"last_update":"x","assigned_people":"bo","end_date":"d",)"
                      R"("start_date":"c","time":1,"title":"t","id":"7"}]}})")
        << true;
    // Unknown members with nested objects, arrays, literals, an exponent and -0, both inside the
    // item and beside data. Both readers must step over them.
    QTest::newRow("members unknown")
        << answer(item("1", R"(,"colour":{"a":[1,-2.5e3,true,false,null,{"b":"\u00e9"}]},"n":-0)"),
                  R"("success":true,"total":3,"page":[1,2])")
        << true;
    QTest::newRow("escapes") << answer(item("1", R"(,"description":"a\"b\\c\/d\b\f\n\r\tz")")) << true;
    QTest::newRow("escaped letters")
        << answer(item("1", R"(,"description":"R\u00e9union \ud83d\ude00 caf\u00C9")", R"("\u00c0 faire")"))
        << true;
    QTest::newRow("written letters")
        << answer(item("1", QByteArray(",\"description\":\"R\xc3\xa9union \xe2\x80\x93 \xf0\x9f\x98\x80\""),
                       "\"\xc3\x80 faire\""))
        << true;
    // These three rows only change how the time is written: an integer, an exponent, and more
    // digits than a float holds. Each reader must reach the same value, which the comparison of
    // the sprints checks.
    QTest::newRow("whole days") << answer(item("1").replace("0.5", "2")) << true;
    QTest::newRow("exponent") << answer(item("1").replace("0.5", "6.25E-2")) << true;
    QTest::newRow("long number") << answer(item("1").replace("0.5", "0.1000000000000000055511151231257827")) << true;

    // Not the usual form: the document decides.
    QTest::newRow("an absence status") << answer(item("1", R"(,"isAbsence":"waiting")")) << false;
    QTest::newRow("an unknown absence status") << answer(item("1", R"(,"isAbsence":"maybe")")) << false;
    QTest::newRow("a people list") << answer(item("1", R"(,"_users":["ana","bo"])")) << false;
    QTest::newRow("a column") << answer(item("1", R"(,"_columnIndex":2,"_totalColumns":3)")) << false;
    // title appears twice in one item; the next row repeats a member at the top level instead.
    QTest::newRow("a member twice") << answer(item("1", R"(,"title":"Autre")")) << false;
    QTest::newRow("data twice") << QByteArray(R"({"data":{"Sprint":[]},"data":{"Sprint":[]},"success":true})")
                                << false;
    QTest::newRow("a number for a text") << answer(item("1", R"(,"project_id":45)")) << false;
    QTest::newRow("a text for the time") << answer(item("1").replace("0.5", "\"0.5\"")) << false;
    QTest::newRow("a null title") << answer(item("1", {}, "null")) << false;
    QTest::newRow("no title") << answer(R"({"id":"1","time":1,"start_date":"a","end_date":"b",)"
                                        R"("assigned_people":"c","last_update":"d"})")
                              << false;
    QTest::newRow("an item that is no object") << answer(item("1") + ",[]") << false;
    QTest::newRow("no success") << QByteArray(R"({"data":{"Sprint":[]}})") << false;
    QTest::newRow("no items") << QByteArray(R"({"data":{},"success":true})") << false;
    QTest::newRow("a negative time") << answer(item("1").replace("0.5", "-0.5")) << false;
    // 05 is not a valid JSON number.
    QTest::newRow("a leading zero") << answer(item("1").replace("0.5", "05")) << false;
    QTest::newRow("a comma too many") << answer(item("1") + ",") << false;
    // chopped(1) drops the outermost closing brace.
    QTest::newRow("a brace missing") << answer(item("1")).chopped(1) << false;
    QTest::newRow("something after") << answer(item("1")) + "x" << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("a mark before") << QByteArray("\xef\xbb\xbf") + answer(item("1")) << false;
    QTest::newRow("a control character") << answer(item("1", QByteArray(",\"description\":\"a\x01z\""))) << false;
    QTest::newRow("an overlong letter") << answer(item("1", QByteArray(",\"description\":\"\xc0\xa9\""))) << false;
    QTest::newRow("a cut letter") << answer(item("1", QByteArray(",\"description\":\"\xc3\""))) << false;
    QTest::newRow("a written surrogate")
        << answer(item("1", QByteArray(",\"description\":\"\xed\xa0\x80\""))) << false;
    QTest::newRow("a lone escaped surrogate") << answer(item("1", R"(,"description":"\ud800z")")) << false;
    QTest::newRow("an unknown escape") << answer(item("1", R"(,"description":"\q")")) << false;
    QTest::newRow("an escaped name") << answer(item("1", R"(,"tags\u0021":"x")")) << false;
    // A hundred nested arrays inside an unknown member.
    QTest::newRow("deep nesting")
        << answer(item("1", ",\"deep\":" + QByteArray(100, '[') + QByteArray(100, ']'))) << false;
}

void TstWeekAnswer::sameAsTheDocument()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, usual);
    // The fast reader runs first and must accept exactly the usual rows.
    const std::optional<SprintSearchResponse> quick = WeekAnswer::read(json);
    QCOMPARE(quick.has_value(), usual);

    // Parsing runs inside the lambda too, so a DecodingError thrown by Json::parseObject is
    // recorded like one thrown by fromJson.
    const Decoded document = decoded([&json] { return SprintSearchResponse::fromJson(Json::parseObject(json)); });
    const Decoded bytes = decoded([&json] { return SprintSearchResponse::fromBytes(json); });
    // The error texts are compared first, so for a failing row both decoders must name the same
    // member and description.
    QCOMPARE(bytes.error, document.error);
    QCOMPARE(bytes.response.has_value(), document.response.has_value());
    if (quick) {
        QVERIFY2(document.response, qPrintable(document.error));
        QCOMPARE(quick->success, document.response->success);
        QCOMPARE(quick->sprints, document.response->sprints);
    }
    // QCOMPARE returns from the test on a mismatch. Since the presence check above passed,
    // bytes.response is set here too.
    if (document.response) {
        QCOMPARE(bytes.response->success, document.response->success);
        QCOMPARE(bytes.response->sprints, document.response->sprints);
    }
}

// The two items are equal but for id. The pointer comparisons pass only if read hands both items
// the same string buffer for each repeated text, while the ids stay different values.
void TstWeekAnswer::repeatedTextsAreShared()
{
    // Copies of a shared item and items of one day repeat their texts: each
    // is kept once.
    const QByteArray description = R"(,"description":"Salle 2","start_hour":"09:00")";
    const std::optional<SprintSearchResponse> r =
        WeekAnswer::read(answer(item("1", description) + "," + item("2", description)));
    QVERIFY(r);
    QCOMPARE(r->sprints.size(), 2);
    const Sprint &a = r->sprints.at(0);
    const Sprint &b = r->sprints.at(1);
    QCOMPARE(a.title.constData(), b.title.constData());
    QCOMPARE(a.start_date.constData(), b.start_date.constData());
    // start_hour and description are set by the extra members, so both optionals hold values here.
    QCOMPARE(a.start_hour->constData(), b.start_hour->constData());
    QCOMPARE(a.description->constData(), b.description->constData());
    QCOMPARE(a.assigned_people.constData(), b.assigned_people.constData());
    QVERIFY(a.id != b.id);
}

QTEST_GUILESS_MAIN(TstWeekAnswer)
#include "tst_weekanswer.moc"
