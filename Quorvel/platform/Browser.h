#pragma once

#include <QUrl>

#include <functional>

// Opens web addresses in the user's default browser. open() hands over only
// http and https addresses: an address read from an item description or a
// calendar file must never launch some other handler (file:, a custom scheme).
class Browser
{
public:
    using Opener = std::function<void(const QUrl &)>;

    Browser() = delete;

    // True when the address was handed to the browser.
    static bool open(const QUrl &url);

    // Opens a page this program wrote for the browser (HandOverPage) as a
    // file: address. Only a regular file of this user's that nobody else may
    // read or change is handed over; every other address goes through open().
    static bool openPrivatePage(const QString &path);

    // Replaces the desktop hand-over of both (tests record the calls); an
    // empty function restores it.
    static void setOpener(Opener opener);

    static bool isWebAddress(const QUrl &url);
};
