#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Google's web host, in front of the address of every Google Calendar event page.
inline constexpr char googleWebHost[] = "www.google.com";

// The first address in the text that leads to a video meeting: one whose full
// text mentions "teams", "meet", "zoom" or "visio" anywhere, in any letter case.
std::optional<QUrl> findMeetingLink(const QString &text);

// The first address in the text of a Google Calendar event page
// (https://<Google's web host>/calendar/event?…), in any letter case.
std::optional<QUrl> findCalendarEventLink(const QString &text);
