#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

// Finds the web addresses written in free text (item descriptions, invitation
// bodies, HTML fragments). Only addresses that carry an explicit http or https
// scheme are taken; bare host names and e-mail addresses are left alone.
class LinkDetector
{
public:
    struct Link
    {
        QUrl url;            // the address as parsed from the text
        QString text;        // the address exactly as written in the text
        qsizetype position;  // UTF-16 offset of the address in the text
    };

    LinkDetector() = delete;

    // Every address of the text, in text order.
    static QList<Link> links(QStringView text);
};
