// What a browser makes of the page the sign-in hands it: where the page's
// refresh, its script and its link send it, each read the way a browser
// reads it. A page that is not escaped for where the address stands reads
// as another address here, as it would there.
#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

struct HandOverReading {
    QString refresh; // <meta http-equiv="refresh" content="0;url=…">
    QString script;  // location.replace("…")
    QString link;    // <a href="…">

    // All three lead to one address.
    bool agree() const { return !refresh.isEmpty() && refresh == script && refresh == link; }
};

namespace handover_detail {

// Character references in an attribute value.
inline QString attributeValue(const QString &raw)
{
    static const QRegularExpression reference(QStringLiteral("&(#[xX][0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString out;
    qsizetype at = 0;
    auto it = reference.globalMatch(raw);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += raw.mid(at, m.capturedStart() - at);
        const QString name = m.captured(1);
        if (name.startsWith(u"#x") || name.startsWith(u"#X"))
            out += QChar(char16_t(name.mid(2).toUInt(nullptr, 16)));
        else if (name.startsWith(u'#'))
            out += QChar(char16_t(name.mid(1).toUInt()));
        else
            out += name == u"amp" ? u'&' : name == u"lt" ? u'<' : name == u"gt" ? u'>' : name == u"quot" ? u'"' : u'\'';
        at = m.capturedEnd();
    }
    return out + raw.mid(at);
}

// The address of a refresh's content, as the declarative refresh steps read
// it: a time, a separator, "url=", and then either a quoted address (cut at
// its closing quote) or the rest of the text.
inline QString refreshAddress(const QString &content)
{
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < content.size() && content.at(i).isSpace())
            ++i;
    };
    skipSpace();
    while (i < content.size() && (content.at(i).isDigit() || content.at(i) == u'.'))
        ++i;
    skipSpace();
    if (i < content.size() && (content.at(i) == u';' || content.at(i) == u','))
        ++i;
    skipSpace();
    if (content.mid(i, 3).compare(u"url", Qt::CaseInsensitive) == 0) {
        i += 3;
        skipSpace();
        if (i < content.size() && content.at(i) == u'=')
            ++i;
        skipSpace();
    }
    QString address = content.mid(i);
    if (!address.isEmpty() && (address.front() == u'\'' || address.front() == u'"')) {
        const QChar quote = address.front();
        address = address.mid(1);
        const qsizetype end = address.indexOf(quote);
        if (end >= 0)
            address.truncate(end);
    }
    return address.trimmed();
}

// The value of a script string literal, its escapes undone.
inline QString scriptValue(const QString &literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal.at(i);
        if (c != u'\\' || i + 1 >= literal.size()) {
            out += c;
            continue;
        }
        const QChar e = literal.at(++i);
        if (e == u'u' && i + 4 < literal.size()) {
            out += QChar(char16_t(literal.mid(i + 1, 4).toUInt(nullptr, 16)));
            i += 4;
        } else if (e == u'x' && i + 2 < literal.size()) {
            out += QChar(char16_t(literal.mid(i + 1, 2).toUInt(nullptr, 16)));
            i += 2;
        } else if (e == u'n') {
            out += u'\n';
        } else if (e == u't') {
            out += u'\t';
        } else {
            out += e;
        }
    }
    return out;
}

} // namespace handover_detail

inline HandOverReading readHandOver(const QByteArray &html)
{
    using namespace handover_detail;
    const QString page = QString::fromUtf8(html);
    HandOverReading reading;
    static const QRegularExpression refresh(
        QStringLiteral("<meta\\s[^>]*http-equiv=([\"'])refresh\\1[^>]*\\scontent=([\"'])(.*?)\\2"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression script(QStringLiteral("location\\.replace\\(([\"'])((?:\\\\.|(?!\\1).)*)\\1\\)"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression link(QStringLiteral("<a\\s[^>]*href=([\"'])(.*?)\\1"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = refresh.match(page); m.hasMatch())
        reading.refresh = refreshAddress(attributeValue(m.captured(3)));
    if (const auto m = script.match(page); m.hasMatch())
        reading.script = scriptValue(m.captured(2));
    if (const auto m = link.match(page); m.hasMatch())
        reading.link = attributeValue(m.captured(2)).trimmed();
    return reading;
}
