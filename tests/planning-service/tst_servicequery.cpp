// The planning service's read language: what it accepts, what it refuses,
// and how a parsed query selects records.
#include "ServiceQuery.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Lines joined by line feeds, no line feed after the last: the layout the
// client writes its queries in.
QString lines(const QStringList &l)
{
    return l.join(u'\n');
}

// One text per condition, "field op value" or "field in [a|b]".
QStringList describe(const QList<QueryCondition> &conditions)
{
    // Each condition becomes one comparable text, so a whole filter can be checked with a single
    // QStringList comparison in parse order.
    QStringList out;
    for (const QueryCondition &c : conditions) {
        // In conditions carry a list and the others a single text, so the list is shown as its
        // elements joined by '|' inside brackets: values {"a","b"} give "[a|b]" and an empty list
        // gives "[]".
        const QString value = c.op == QueryCondition::Op::In ? u'[' + c.values.join(u'|') + u']' : c.value;
        // The expected rows spell operators as the query text does ("in", "eq", "gte", "leq"), so
        // these texts also check what opName returns for each operator.
        out << c.field + u' ' + ServiceQuery::opName(c.op) + u' ' + value;
    }
    return out;
}

// Builds records from JSON literals; an invalid literal would give an empty object, so each
// literal here must be a well-formed JSON object.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Each *_data slot fills a table that the slot of the same name reads row by row through QFETCH;
// matches and runFiltersLimitsAndSelects also check what a parsed query does with records.
class TestServiceQuery : public QObject
{
    Q_OBJECT
private slots:
    void parsesClientForms_data();
    void parsesClientForms();
    void listEscapes_data();
    void listEscapes();
    void refusesMalformed_data();
    void refusesMalformed();
    void errorNamesPosition();
    void matches_data();
    void matches();
    void runFiltersLimitsAndSelects();
};

void TestServiceQuery::parsesClientForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("entity");
    // The parsed limit is optional and is compared through value_or(-1), so -1 means absent; a
    // real -1 cannot clash because refusesMalformed shows negative limits are refused.
    QTest::addColumn<qint64>("limit"); // -1: none
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QStringList>("fields");

    // The users layout has four-space indents, "limit: 30" with one blank after the colon, and one
    // selected field per line; no filter gives an empty condition list.
    QTest::newRow("users") << lines({"{", "    User(", "        limit: 30", "    )", "    {", "        id",
                                     "        pseudo", "        entity", "    }", "}"})
                           << "User" << qint64(30) << QStringList{} << QStringList{"id", "pseudo", "entity"};

    // Condition values come out without their quotes, in-list elements keep their order, and
    // blanks after selected field names are not part of the names.
    QTest::newRow("absences, trailing blanks after fields")
        << lines({"{", "    Absence(", "        limit: 250", "        filter:{",
                  "            pseudo:{in:[\"anna\", \"bérénice\"]}",
                  "            start_date:{gte:\"2025-02-12 08:30:00 +0000\"}",
                  "            end_date:{leq:\"2025-04-12 08:30:00 +0000\"}", "        }", "    )", "    {",
                  "       id  ", "       pseudo  ", "       start_date  ", "       end_date   ", "       type  ",
                  "       status  ", "       half_day  ", "       hr_detail", "    }", "}"})
        << "Absence" << qint64(250)
        << QStringList{"pseudo in [anna|bérénice]", "start_date gte 2025-02-12 08:30:00 +0000",
                       "end_date leq 2025-04-12 08:30:00 +0000"}
        << QStringList{"id", "pseudo", "start_date", "end_date", "type", "status", "half_day", "hr_detail"};

    // An empty in-list is accepted and kept as a condition with no values; two operators in one
    // pair of braces, joined by a bare comma, give two conditions on the same field in written
    // order.
    QTest::newRow("post-its, two operators sharing braces")
        << lines({"{", "    Postit(", "        limit: 250", "        filter:{", "            assigned_to:{in:[]}",
                  "            date:{gte:\"2025-03-10\",leq:\"2025-03-15\"}", "        }", "    )", "    {",
                  "        id", "        type", "        id_item", "        libelle", "        date", "        status",
                  "        assigned_to", "    }", "}"})
        << "Postit" << qint64(250)
        << QStringList{"assigned_to in []", "date gte 2025-03-10", "date leq 2025-03-15"}
        << QStringList{"id", "type", "id_item", "libelle", "date", "status", "assigned_to"};

    // A blank between "filter:" and '{', and ") {" on one line, are accepted; with no limit
    // argument the limit stays absent.
    QTest::newRow("client: 'filter: {' and ') {', no limit")
        << lines({"{", "    Clients(", "        filter: {", "            id:{eq:\"301\"}", "        }", "    ) {",
                  "        id", "        company_id", "        company", "        designation", "        lastname",
                  "        firstname", "    }", "}"})
        << "Clients" << qint64(-1) << QStringList{"id eq 301"}
        << QStringList{"id", "company_id", "company", "designation", "lastname", "firstname"};

    // Indentation need not be a multiple of four, and blanks after a condition's closing brace are
    // skipped.
    QTest::newRow("proposal: condition indented by 10 with trailing blanks")
        << lines({"{", "    Proposal(", "        filter: {", "          id:{eq:\"501\"}  ", "        }", "    ) {",
                  "        id", "        client_id", "        title", "    }", "}"})
        << "Proposal" << qint64(-1) << QStringList{"id eq 501"} << QStringList{"id", "client_id", "title"};

    // The query text holds id:{eq:"a\\b\"}"}, so eq values are unescaped like list elements, and a
    // '}' inside the quotes does not end the condition: the value is a\b"}.
    QTest::newRow("eq value with escapes, like a list element")
        << lines({"{", "    Project(", "        filter: {", "            id:{eq:\"a\\\\b\\\"}\"}", "        }", "    ) {",
                  "        id", "    }", "}"})
        << "Project" << qint64(-1) << QStringList{"id eq a\\b\"}"} << QStringList{"id"};

    QTest::newRow("booking, trailing blanks after fields")
        << lines({"{", "    EquipmentRoomBooking(", "        limit: 250", "        filter:{",
                  "            start_date:{gte:\"2025-03-10\"}", "            end_date:{leq:\"2025-03-15\"}",
                  "        }", "    )", "    {", "       id  ", "       equipment_room_id  ", "       sprint_id  ",
                  "       title    ", "       start_date   ", "       end_date", "       assign_to", "    }", "}"})
        << "EquipmentRoomBooking" << qint64(250)
        << QStringList{"start_date gte 2025-03-10", "end_date leq 2025-03-15"}
        << QStringList{"id", "equipment_room_id", "sprint_id", "title", "start_date", "end_date", "assign_to"};

    // The compact form needs no blanks or line feeds, empty parentheses are allowed, and a field
    // selected twice appears once, at its first position.
    QTest::newRow("compact on one line, no arguments, repeated field once")
        << "{Sprint(){id title id}}" << "Sprint" << qint64(-1) << QStringList{} << QStringList{"id", "title"};

    // Line feeds and blanks before the opening brace and after the final one are ignored.
    QTest::newRow("blanks around the document") << "\n  { User( limit: 5 ) { id } }  \n"
                                                << "User" << qint64(5) << QStringList{} << QStringList{"id"};

    // The filter and limit arguments may come in either order.
    QTest::newRow("filter before limit") << "{ Sprint( filter:{ id:{eq:\"1\"} } limit: 2 ) { id } }"
                                         << "Sprint" << qint64(2) << QStringList{"id eq 1"} << QStringList{"id"};

    // Conditions are separated by a line feed here, and two conditions on one field are kept apart
    // rather than merged.
    QTest::newRow("same field in two conditions") << "{ Sprint( filter:{ id:{eq:\"1\"}\nid:{eq:\"2\"} } ) { id } }"
                                                  << "Sprint" << qint64(-1) << QStringList{"id eq 1", "id eq 2"}
                                                  << QStringList{"id"};
}

void TestServiceQuery::parsesClientForms()
{
    QFETCH(QString, text);
    QFETCH(QString, entity);
    QFETCH(qint64, limit);
    QFETCH(QStringList, conditions);
    QFETCH(QStringList, fields);

    QString error;
    // parse signals failure by an empty result and fills error; QVERIFY2 prints that message so a
    // failing row shows why it was refused.
    const auto query = ServiceQuery::parse(text, &error);
    QVERIFY2(query, qPrintable(error));
    QCOMPARE(query->entity, entity);
    QCOMPARE(query->limit.value_or(-1), limit);
    QCOMPARE(describe(query->conditions), conditions);
    // Fields are compared as an ordered list, so selection order is part of the result.
    QCOMPARE(query->fields, fields);
}

void TestServiceQuery::listEscapes_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("values");

    // Every row is placed inside the same pseudo filter by listEscapes, so these rows test only
    // the list syntax and its unescaping.
    QTest::newRow("empty") << "[]" << QStringList{};
    QTest::newRow("one") << "[\"anna\"]" << QStringList{"anna"};
    QTest::newRow("double quote") << "[\"o\\\"hara\"]" << QStringList{"o\"hara"};
    QTest::newRow("apostrophe") << "[\"o\\'hara\"]" << QStringList{"o'hara"};
    QTest::newRow("backslash") << "[\"a\\\\b\"]" << QStringList{"a\\b"};
    // The escapes \n, \r and \t become the control characters themselves, while a raw tab and raw
    // non-ASCII letters pass through unchanged.
    QTest::newRow("control escapes") << "[\"a\\nb\\rc\\td\"]" << QStringList{"a\nb\rc\td"};
    QTest::newRow("raw non-ASCII and raw tab") << "[\"gaëlle\", \"x\ty\"]" << QStringList{"gaëlle", "x\ty"};
    // A comma inside quotes does not split an element, and duplicate elements are kept, unlike a
    // field selected twice.
    QTest::newRow("comma inside an element") << "[\"a, b\", \"c\"]" << QStringList{"a, b", "c"};
    QTest::newRow("duplicates kept") << "[\"a\", \"a\"]" << QStringList{"a", "a"};
}

void TestServiceQuery::listEscapes()
{
    QFETCH(QString, list);
    QFETCH(QStringList, values);

    QString error;
    // A fixed query wraps the list, so exactly one In condition is expected.
    const auto query = ServiceQuery::parse("{ User( filter:{ pseudo:{in:" + list + "} } ) { id } }", &error);
    QVERIFY2(query, qPrintable(error));
    QCOMPARE(query->conditions.size(), 1);
    QCOMPARE(query->conditions.first().op, QueryCondition::Op::In);
    QCOMPARE(query->conditions.first().values, values);
}

void TestServiceQuery::refusesMalformed_data()
{
    QTest::addColumn<QString>("text");
    // The complaint is matched as a substring, so the message may hold more, such as a position.
    QTest::addColumn<QString>("complaint"); // a fragment of the error message

    QTest::newRow("empty") << "" << "open with '{'";
    QTest::newRow("no opening brace") << "User( limit: 30 ) { id }" << "open with '{'";
    QTest::newRow("no entity") << "{ ( limit: 30 ) { id } }" << "entity name";
    // The entity name must be followed directly by '('; a blank after the colon of limit or filter
    // is accepted, but not before it.
    QTest::newRow("blank before parenthesis") << "{ User ( limit: 30 ) { id } }" << "directly by '('";
    QTest::newRow("arguments not closed") << "{ User( limit: 30" << "expected ')'";
    QTest::newRow("unknown argument") << "{ User( sort: 1 ) { id } }" << "unknown argument 'sort'";
    QTest::newRow("limit not a number") << "{ User( limit: x ) { id } }" << "whole decimal number";
    QTest::newRow("limit negative") << "{ User( limit: -1 ) { id } }" << "whole decimal number";
    QTest::newRow("limit quoted") << "{ User( limit: \"30\" ) { id } }" << "whole decimal number";
    QTest::newRow("blank before limit colon") << "{ User( limit : 30 ) { id } }" << "':' directly after 'limit'";
    QTest::newRow("limit twice") << "{ User( limit: 30 limit: 40 ) { id } }" << "'limit' given twice";
    // Arguments are separated only by blanks; a comma is met where the next argument name ("limit"
    // or "filter") is expected.
    QTest::newRow("comma between arguments") << "{ User( limit: 30, filter:{} ) { id } }" << "expected 'limit'";
    QTest::newRow("filter twice") << "{ User( filter:{} filter:{} ) { id } }" << "'filter' given twice";
    QTest::newRow("filter without braces") << "{ User( filter: id ) { id } }" << "'{' opening the filter";
    // With the filter's '}' missing, the parser reaches ')' where the next field name or the
    // closing brace should be, hence the complaint about a field name.
    QTest::newRow("filter not closed") << "{ User( filter:{ id:{eq:\"1\"} ) { id } }" << "field name";
    // Inside the filter no blank is allowed after "field:" or after "op:", and two operators must
    // be joined by a comma with no blank after it.
    QTest::newRow("blank after field colon") << "{ User( filter:{ id: {eq:\"1\"} } ) { id } }" << "directly after 'field:'";
    QTest::newRow("blank after operator colon") << "{ User( filter:{ id:{eq: \"1\"} } ) { id } }" << "double-quoted value";
    QTest::newRow("blank after the comma of two operators")
        << "{ User( filter:{ id:{gte:\"1\", leq:\"2\"} } ) { id } }" << "operator";
    QTest::newRow("unknown operator") << "{ User( filter:{ id:{neq:\"1\"} } ) { id } }" << "unknown operator 'neq'";
    // Repeating an operator within one pair of braces is refused, while repeating a field in
    // separate conditions is accepted.
    QTest::newRow("operator repeated") << "{ User( filter:{ id:{gte:\"1\",gte:\"2\"} } ) { id } }" << "repeated";
    // in needs a bracketed list, and eq, gte and leq need a double-quoted text; bare numbers are
    // refused as well.
    QTest::newRow("in with a text") << "{ User( filter:{ id:{in:\"1\"} } ) { id } }" << "square brackets";
    QTest::newRow("eq with a list") << "{ User( filter:{ id:{eq:[\"1\"]} } ) { id } }" << "double-quoted value";
    QTest::newRow("unquoted value") << "{ User( filter:{ id:{eq:1} } ) { id } }" << "double-quoted value";
    QTest::newRow("value not closed") << "{ User( filter:{ id:{eq:\"1} } ) { id } }" << "unterminated";
    QTest::newRow("condition not closed") << "{ User( filter:{ id:{eq:\"1\" } ) { id } }" << "',' or '}'";
    // List elements are separated by exactly a comma and one blank, unlike operators, which take a
    // bare comma; a missing ']' is reported at the place where that separator is expected.
    QTest::newRow("list without blank after comma") << "{ User( filter:{ id:{in:[\"a\",\"b\"]} } ) { id } }"
                                                    << "comma and one blank";
    QTest::newRow("list with two blanks") << "{ User( filter:{ id:{in:[\"a\",  \"b\"]} } ) { id } }"
                                          << "double-quoted list element";
    QTest::newRow("list trailing comma") << "{ User( filter:{ id:{in:[\"a\", ]} } ) { id } }"
                                         << "double-quoted list element";
    QTest::newRow("list unquoted element") << "{ User( filter:{ id:{in:[a]} } ) { id } }"
                                           << "double-quoted list element";
    QTest::newRow("list not closed") << "{ User( filter:{ id:{in:[\"a\"} } ) { id } }" << "comma and one blank";
    // Only the escapes accepted in listEscapes are known; any other letter after a backslash is
    // refused.
    QTest::newRow("unknown escape") << "{ User( filter:{ id:{in:[\"a\\x\"]} } ) { id } }" << "unknown escape";
    QTest::newRow("no selection") << "{ User( limit: 30 ) }" << "field selection";
    QTest::newRow("empty selection") << "{ User( limit: 30 ) { } }" << "selection is empty";
    // The selection is one flat list of blank-separated names, so nested braces and commas are
    // both refused after a field.
    QTest::newRow("nested selection") << "{ User( limit: 30 ) { id{ x } } }" << "after a selected field";
    QTest::newRow("comma in selection") << "{ User( limit: 30 ) { id, pseudo } }" << "after a selected field";
    QTest::newRow("selection not closed") << "{ User( limit: 30 ) { id" << "expected '}'";
    QTest::newRow("query not closed") << "{ User( limit: 30 ) { id }" << "closing the query";
    // After the closing brace only blanks may follow, as the surrounding-blanks row shows.
    QTest::newRow("text after the query") << "{ User( limit: 30 ) { id } } x" << "after the closing";
}

void TestServiceQuery::refusesMalformed()
{
    QFETCH(QString, text);
    QFETCH(QString, complaint);

    QString error;
    // Every malformed text must yield no query, not a partial one.
    QVERIFY(!ServiceQuery::parse(text, &error));
    QVERIFY2(error.contains(complaint), qPrintable(error));
}

void TestServiceQuery::errorNamesPosition()
{
    QString error;
    // "sort" sits on the fourth line after eight blanks, so its 's' is at column 9: lines and
    // columns are both counted from 1, starting at the opening brace's line.
    QVERIFY(!ServiceQuery::parse(lines({"{", "    User(", "        limit: 30", "        sort: 1", "    )"}), &error));
    QVERIFY2(error.contains("line 4, column 9"), qPrintable(error));
}

void TestServiceQuery::matches_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("expected");

    // The record holds a text, a whole number, a fraction, a null and a boolean, so the rows show
    // how each JSON kind is compared with a query's text value.
    const QByteArray anna = R"({"pseudo":"anna","date":"2025-03-10","n":1,"half":0.5,"nul":null,"flag":true})";
    // in holds when the member equals any listed element, so an empty list can never hold.
    QTest::newRow("in: listed") << "pseudo:{in:[\"bob\", \"anna\"]}" << anna << true;
    QTest::newRow("in: not listed") << "pseudo:{in:[\"bob\"]}" << anna << false;
    QTest::newRow("in: empty list") << "pseudo:{in:[]}" << anna << false;
    // The query element is unescaped before comparison, and the record's member is compared after
    // JSON decoding, so both become o"hara.
    QTest::newRow("in: unescaped element") << "pseudo:{in:[\"o\\\"hara\"]}" << QByteArray(R"({"pseudo":"o\"hara"})")
                                           << true;
    QTest::newRow("eq: same") << "pseudo:{eq:\"anna\"}" << anna << true;
    // eq is exact and case-sensitive, and a prefix is not enough.
    QTest::newRow("eq: case differs") << "pseudo:{eq:\"Anna\"}" << anna << false;
    QTest::newRow("eq: prefix only") << "pseudo:{eq:\"ann\"}" << anna << false;
    // gte and leq include their bound.
    QTest::newRow("gte: equal bound") << "date:{gte:\"2025-03-10\"}" << anna << true;
    QTest::newRow("gte: below") << "date:{gte:\"2025-03-11\"}" << anna << false;
    QTest::newRow("leq: equal bound") << "date:{leq:\"2025-03-10\"}" << anna << true;
    QTest::newRow("leq: above") << "date:{leq:\"2025-03-09\"}" << anna << false;
    QTest::newRow("range: inside") << "date:{gte:\"2025-03-10\",leq:\"2025-03-15\"}" << anna << true;
    QTest::newRow("range: outside") << "date:{gte:\"2025-03-11\",leq:\"2025-03-15\"}" << anna << false;
    // Comparison is by text, not by date: "2025-03-10 09:00:00" starts with "2025-03-10" and is
    // longer, so it sorts after it and leq fails.
    QTest::newRow("texts compare as texts") << "date:{leq:\"2025-03-10\"}"
                                            << QByteArray(R"({"date":"2025-03-10 09:00:00"})") << false;
    // Numbers and booleans are compared through their text: 1 matches "1" but not "1.0", 0.5
    // matches "0.5", and true matches "true".
    QTest::newRow("whole number as its decimal text") << "n:{eq:\"1\"}" << anna << true;
    QTest::newRow("whole number not as 1.0") << "n:{eq:\"1.0\"}" << anna << false;
    QTest::newRow("fraction as its decimal text") << "half:{eq:\"0.5\"}" << anna << true;
    QTest::newRow("boolean as true") << "flag:{eq:\"true\"}" << anna << true;
    // A missing member fails even leq "zzz", and a null member fails even an in-list holding the
    // empty text.
    QTest::newRow("missing member never matches") << "other:{leq:\"zzz\"}" << anna << false;
    QTest::newRow("null member never matches") << "nul:{in:[\"\"]}" << anna << false;
    // Conditions are combined with AND: one failing condition rejects the record.
    QTest::newRow("every condition must hold") << "pseudo:{eq:\"anna\"}\ndate:{gte:\"2025-04-01\"}" << anna << false;
    QTest::newRow("all conditions hold") << "pseudo:{eq:\"anna\"}\ndate:{gte:\"2025-03-01\"}" << anna << true;
}

void TestServiceQuery::matches()
{
    QFETCH(QString, filter);
    QFETCH(QByteArray, record);
    QFETCH(bool, expected);

    QString error;
    // The filter rows are wrapped in line feeds inside a fixed query on entity X, so only their
    // conditions differ.
    const auto query = ServiceQuery::parse("{ X( filter:{\n" + filter + "\n} ) { id } }", &error);
    QVERIFY2(query, qPrintable(error));
    QCOMPARE(query->matches(QJsonDocument::fromJson(record).object()), expected);
}

void TestServiceQuery::runFiltersLimitsAndSelects()
{
    // Record 1 has another "who", record 3 lacks "title", and record 4 lacks "extra" but matches
    // the filter like records 2 and 3.
    const QJsonArray records{
        object(R"({"id":"1","who":"bob","title":"a","extra":"x"})"),
        object(R"({"id":"2","who":"anna","title":"b","extra":"x"})"),
        object(R"({"id":"3","who":"anna","extra":"x"})"),
        object(R"({"id":"4","who":"anna","title":"d"})"),
    };

    // Collects the "id" texts in result order, so order and limit are checked together.
    auto ids = [](const QJsonArray &a) {
        QStringList out;
        for (const QJsonValue &v : a)
            out << v.toObject().value("id").toString();
        return out;
    };

    // The limit counts matching records, not records looked at.
    auto query = ServiceQuery::parse("{ X( limit: 2 filter:{ who:{eq:\"anna\"} } ) { title id } }");
    QVERIFY(query);
    // Records 2 and 3 match first and fill the limit of 2, so record 4 is left out although it
    // matches too.
    QJsonArray found = query->run(records);
    QCOMPARE(ids(found), (QStringList{"2", "3"}));
    // Only the selected members; a record lacking one simply lacks it.
    QCOMPARE(found.at(0).toObject(), object(R"({"id":"2","title":"b"})"));
    // A selected member the record lacks is left out, not added as null.
    QCOMPARE(found.at(1).toObject(), object(R"({"id":"3"})"));

    // Empty parentheses give no limit and no conditions, so every record comes back in input
    // order.
    query = ServiceQuery::parse("{ X( ) { id } }");
    QVERIFY(query);
    QCOMPARE(ids(query->run(records)), (QStringList{"1", "2", "3", "4"}));

    // A limit of 0 is accepted and differs from no limit: it returns nothing.
    query = ServiceQuery::parse("{ X( limit: 0 ) { id } }");
    QVERIFY(query);
    QVERIFY(query->run(records).isEmpty());
}

// The test runs without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServiceQuery)
#include "tst_servicequery.moc"
