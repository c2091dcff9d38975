/*
 * Parses and runs the read query that a GET carries in its "query" parameter. Parser reads the
 * text once, by recursive descent: document reads "{entity(arguments){fields}}", arguments reads
 * limit and filter, filter reads conditions, and selection reads the field names. Each step
 * refuses at the first deviation, and the first failedAt call formats that message with a line and
 * column. parse wraps the Parser. matches keeps a record only when every condition holds,
 * comparing values as text through comparable. run filters the records in order, projects the
 * selected fields and stops at the limit.
 */
#include "ServiceQuery.h"

#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace {

// Holds the text by reference, so a Parser must not outlive the string given to its constructor;
// parse keeps both in the same scope.
class Parser
{
public:
    explicit Parser(const QString &text) : m_text(text) {}

    // Accepts for example {entity(limit:5 filter:{days:{gte:"3"}}) {id title}}. Blanks are allowed
    // around the braces, but the entity name must touch its '('.
    std::optional<ServiceQuery> document()
    {
        ServiceQuery query;
        skipBlanks();
        if (!expect(u'{', "the query must open with '{'"))
            return {};
        skipBlanks();
        query.entity = name();
        if (query.entity.isEmpty())
            return fail("expected an entity name");
        if (!expect(u'(', "the entity name must be followed directly by '('"))
            return {};
        if (!arguments(query))
            return {};
        skipBlanks();
        if (!expect(u'{', "expected '{' opening the field selection"))
            return {};
        if (!selection(query))
            return {};
        skipBlanks();
        if (!expect(u'}', "expected '}' closing the query"))
            return {};
        skipBlanks();
        if (!atEnd())
            return fail("unexpected text after the closing '}'");
        return query;
    }

    QString error() const { return m_error; }

private:
    // Arguments may come in any order and are separated only by blanks, never by commas. Each may
    // appear once. A comma or other stray character reads as an empty name and gives "expected
    // 'limit', 'filter' or ')'".
    bool arguments(ServiceQuery &query)
    {
        bool sawFilter = false;
        for (;;) {
            skipBlanks();
            if (atEnd())
                return failed("unterminated argument list, expected ')'");
            if (peek() == u')') {
                ++m_pos;
                return true;
            }
            const qsizetype at = m_pos;
            const QString argument = name();
            if (argument == u"limit") {
                // query.limit is an optional, so a repeat is caught even when the first limit was
                // 0.
                if (query.limit)
                    return failedAt(at, "'limit' given twice");
                if (!expect(u':', "expected ':' directly after 'limit'"))
                    return false;
                // Spaces may come between the colon and the value, but line breaks may not.
                skipSpaces();
                const auto value = number();
                if (!value)
                    return failed("'limit' needs a whole decimal number");
                query.limit = *value;
            } else if (argument == u"filter") {
                if (sawFilter)
                    return failedAt(at, "'filter' given twice");
                sawFilter = true;
                if (!expect(u':', "expected ':' directly after 'filter'"))
                    return false;
                skipSpaces();
                if (!expect(u'{', "expected '{' opening the filter"))
                    return false;
                if (!filter(query))
                    return false;
            } else if (argument.isEmpty()) {
                return failed("expected 'limit', 'filter' or ')'");
            } else {
                return failedAt(at, QStringLiteral("unknown argument '%1'").arg(argument));
            }
        }
    }

    bool filter(ServiceQuery &query)
    {
        // Conditions on different fields follow one another, separated by blanks, until the
        // filter's own '}'.
        for (;;) {
            skipBlanks();
            if (atEnd())
                return failed("unterminated filter, expected '}'");
            if (peek() == u'}') {
                ++m_pos;
                return true;
            }
            if (!condition(query))
                return false;
        }
    }

    // field:{op:value} or field:{op:value,op:value}, written without blanks.
    bool condition(ServiceQuery &query)
    {
        // Each operator becomes its own QueryCondition on the same field, and matches requires all
        // of them. A repeated operator is refused only within one field's braces, so the same
        // field may appear again in a later condition.
        const QString field = name();
        if (field.isEmpty())
            return failed("expected a field name in the filter");
        if (!expect(u':', "expected ':' directly after the filter field"))
            return false;
        if (!expect(u'{', "expected '{' directly after 'field:'"))
            return false;
        QList<QueryCondition::Op> seen;
        for (;;) {
            const qsizetype at = m_pos;
            const QString opText = name();
            QueryCondition c;
            c.field = field;
            if (opText == u"in")
                c.op = QueryCondition::Op::In;
            else if (opText == u"eq")
                c.op = QueryCondition::Op::Eq;
            else if (opText == u"gte")
                c.op = QueryCondition::Op::Gte;
            else if (opText == u"leq")
                c.op = QueryCondition::Op::Leq;
            else if (opText.isEmpty())
                return failed("expected an operator (in, eq, gte, leq)");
            else
                return failedAt(at, QStringLiteral("unknown operator '%1'").arg(opText));
            if (seen.contains(c.op))
                return failedAt(at, QStringLiteral("operator '%1' repeated on field '%2'").arg(opText, field));
            seen.append(c.op);
            if (!expect(u':', "expected ':' directly after the operator"))
                return false;
            // "in" takes a list and the other three take one quoted text; numbers and booleans are
            // written quoted too, since matches compares them in their text form.
            if (c.op == QueryCondition::Op::In) {
                if (!list(c.values))
                    return false;
            } else {
                const auto text = plainText();
                if (!text)
                    return false;
                c.value = *text;
            }
            query.conditions.append(c);
            // After a value only ',' followed directly by the next operator, or the closing '}',
            // may come.
            if (atEnd())
                return failed("unterminated condition, expected '}'");
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            return expect(u'}', "expected ',' or '}' after the condition's value");
        }
    }

    // A value of eq, gte or leq: a double-quoted text with the same escapes as
    // a list element, so an identifier cannot close the quote early.
    std::optional<QString> plainText()
    {
        QString value;
        if (!quoted(value, "expected a double-quoted value"))
            return {};
        return value;
    }

    // One double-quoted text; \" \' \\ \n \r \t are the escapes.
    bool quoted(QString &element, const char *what)
    {
        if (!expect(u'"', what))
            return false;
        for (;;) {
            if (atEnd())
                return failed("unterminated double-quoted text");
            const QChar c = m_text.at(m_pos++);
            if (c == u'"')
                return true;
            if (c != u'\\') {
                element.append(c);
                continue;
            }
            if (atEnd())
                return failed("unterminated escape in a double-quoted text");
            const QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case u'"': element.append(u'"'); break;
            case u'\'': element.append(u'\''); break;
            case u'\\': element.append(u'\\'); break;
            case u'n': element.append(u'\n'); break;
            case u'r': element.append(u'\r'); break;
            case u't': element.append(u'\t'); break;
            default:
                // m_pos - 2 points the error at the backslash rather than at the character after
                // it.
                return failedAt(m_pos - 2, QStringLiteral("unknown escape '\\%1' in a double-quoted text").arg(e));
            }
        }
    }

    // ["a", "b"]: elements separated by a comma and one blank; inside an
    // element \" \' \\ \n \r \t are the escapes.
    bool list(QStringList &values)
    {
        if (!expect(u'[', "'in' needs a list in square brackets"))
            return false;
        // "[]" is accepted as an empty list, which no record matches, since matches then finds no
        // element equal to the record's value.
        if (!atEnd() && peek() == u']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            QString element;
            if (!quoted(element, "expected a double-quoted list element"))
                return false;
            values.append(element);
            if (atEnd())
                return failed("unterminated list, expected ']'");
            if (peek() == u']') {
                ++m_pos;
                return true;
            }
            // The separator must be exactly ", ": both ["a","b"] and a comma followed by two
            // blanks are refused.
            if (m_pos + 1 >= m_text.size() || m_text.at(m_pos) != u',' || m_text.at(m_pos + 1) != u' ')
                return failed("list elements must be separated by a comma and one blank");
            m_pos += 2;
        }
    }

    bool selection(ServiceQuery &query)
    {
        for (;;) {
            skipBlanks();
            if (atEnd())
                return failed("unterminated field selection, expected '}'");
            if (peek() == u'}') {
                // An empty selection is refused, so every parsed query names at least one field.
                if (query.fields.isEmpty())
                    return failed("the field selection is empty");
                ++m_pos;
                return true;
            }
            const QString field = name();
            if (field.isEmpty())
                return failed("expected a field name in the selection");
            // Each field must be followed by a blank or the closing brace, so "id,title" is
            // refused; a field named twice is kept once, at its first place.
            if (!atEnd() && !isBlank(peek()) && peek() != u'}')
                return failed("expected a line break or '}' after a selected field");
            if (!query.fields.contains(field))
                query.fields.append(field);
        }
    }

    // Reads an ASCII identifier: a letter or '_' first, then letters, digits or '_'; a non-ASCII
    // letter stops it. It returns an empty string without moving when no identifier starts here,
    // and callers turn that into their own message.
    QString name()
    {
        const qsizetype start = m_pos;
        while (!atEnd()) {
            const QChar c = peek();
            const bool ascii = c.unicode() < 128;
            const bool letter = ascii && (c.isLetter() || c == u'_');
            const bool digit = ascii && c.isDigit();
            if (!(letter || (digit && m_pos > start)))
                break;
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }

    // Takes ASCII digits only, so no sign is allowed; a run too long for qint64 fails toLongLong,
    // and the position goes back to the first digit so the error points there.
    std::optional<qint64> number()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && peek().unicode() < 128 && peek().isDigit())
            ++m_pos;
        if (m_pos == start)
            return {};
        bool ok = false;
        const qint64 value = m_text.mid(start, m_pos - start).toLongLong(&ok);
        if (!ok) {
            m_pos = start;
            return {};
        }
        return value;
    }

    static bool isBlank(QChar c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++m_pos;
    }
    void skipSpaces()
    {
        while (!atEnd() && peek() == u' ')
            ++m_pos;
    }
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return m_text.at(m_pos); }

    bool expect(QChar c, const char *message)
    {
        if (!atEnd() && peek() == c) {
            ++m_pos;
            return true;
        }
        return failed(message);
    }

    bool failed(const QString &message) { return failedAt(m_pos, message); }
    bool failed(const char *message) { return failedAt(m_pos, QString::fromUtf8(message)); }
    bool failedAt(qsizetype at, const char *message) { return failedAt(at, QString::fromUtf8(message)); }
    bool failedAt(qsizetype at, const QString &message)
    {
        if (m_error.isEmpty()) {
            const QStringView before = QStringView(m_text).left(at);
            const qsizetype line = before.count(u'\n') + 1;
            const qsizetype column = at - (before.lastIndexOf(u'\n') + 1) + 1;
            m_error = QStringLiteral("malformed query at line %1, column %2: %3").arg(line).arg(column).arg(message);
        }
        return false;
    }
    // Lets document(), which returns an optional, record an error and return an empty result in
    // one statement.
    std::nullopt_t fail(const char *message)
    {
        failed(message);
        return std::nullopt;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
    QString m_error;
};

// Turns a record value into the text that conditions compare against. Strings stay as they are;
// whole doubles below 9e15 in magnitude become integers (3.0 gives "3"); other numbers get 17
// significant digits (2.5 gives "2.5"); booleans become "true" or "false". Null, arrays, objects
// and missing fields give nothing, and matches then rejects the record.
std::optional<QString> comparable(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

} // namespace

// error is written only when parsing fails and a pointer was given; a successful parse leaves it
// unchanged.
std::optional<ServiceQuery> ServiceQuery::parse(const QString &text, QString *error)
{
    Parser parser(text);
    auto query = parser.document();
    if (!query && error)
        *error = parser.error();
    return query;
}

// With no conditions every record matches. gte and leq compare texts code unit by code unit, so
// "10" counts as less than "9".
bool ServiceQuery::matches(const QJsonObject &record) const
{
    for (const QueryCondition &c : conditions) {
        const auto value = comparable(record.value(c.field));
        if (!value)
            return false;
        switch (c.op) {
        case QueryCondition::Op::In:
            if (!c.values.contains(*value))
                return false;
            break;
        case QueryCondition::Op::Eq:
            if (*value != c.value)
                return false;
            break;
        case QueryCondition::Op::Gte:
            if (QString::compare(*value, c.value) < 0)
                return false;
            break;
        case QueryCondition::Op::Leq:
            if (QString::compare(*value, c.value) > 0)
                return false;
            break;
        }
    }
    return true;
}

QJsonArray ServiceQuery::run(const QJsonArray &records) const
{
    QJsonArray out;
    for (const QJsonValue &v : records) {
        // The limit counts records kept, not records scanned, and a limit of 0 returns an empty
        // array.
        if (limit && out.size() >= *limit)
            break;
        // A non-object entry becomes an empty object, which fails any condition and, with no
        // conditions, is returned as an empty object.
        const QJsonObject record = v.toObject();
        if (!matches(record))
            continue;
        QJsonObject selected;
        for (const QString &field : fields) {
            const auto it = record.constFind(field);
            // Selected fields that the record lacks are left out rather than set to null.
            if (it != record.constEnd())
                selected.insert(field, *it);
        }
        out.append(selected);
    }
    return out;
}

// Returns the operator's spelling in the query text, the inverse of the mapping in condition; a
// value outside the enum gives an empty string.
QString ServiceQuery::opName(QueryCondition::Op op)
{
    switch (op) {
    case QueryCondition::Op::In: return QStringLiteral("in");
    case QueryCondition::Op::Eq: return QStringLiteral("eq");
    case QueryCondition::Op::Gte: return QStringLiteral("gte");
    case QueryCondition::Op::Leq: return QStringLiteral("leq");
    }
    return {};
}
