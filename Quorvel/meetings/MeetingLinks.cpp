/*
 * Scans a text's links, as LinkDetector finds them, for the first whose full address contains one
 * of a set of keys in any case. Meeting links and Google Calendar event pages are two key sets
 * over this one scan.
 */
#include "MeetingLinks.h"

#include "platform/LinkDetector.h"

#include <QStringList>

namespace {

std::optional<QUrl> firstLinkMentioning(const QString &text, const QStringList &keys)
{
    for (const LinkDetector::Link &link : LinkDetector::links(text)) {
        const QString address = link.url.toString();
        for (const QString &key : keys) {
            if (address.contains(key, Qt::CaseInsensitive))
                return link.url;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QUrl> findMeetingLink(const QString &text)
{
    static const QStringList keywords{QStringLiteral("teams"), QStringLiteral("meet"),
                                      QStringLiteral("zoom"), QStringLiteral("visio")};
    return firstLinkMentioning(text, keywords);
}

std::optional<QUrl> findCalendarEventLink(const QString &text)
{
    // The prefix is only a substring test, so it matches wherever it appears in an address.
    static const QStringList eventPage{QStringLiteral("https://%1/calendar/event?")
                                           .arg(QLatin1String(googleWebHost))};
    return firstLinkMentioning(text, eventPage);
}
