#pragma once

#include <QUrl>

#include <functional>

// Opens web addresses in the user's default browser. Only http and https
// addresses are handed over: an address read from an item description or a
// calendar file must never launch some other handler (file:, a custom scheme).
class Browser
{
public:
    using Opener = std::function<void(const QUrl &)>;

    Browser() = delete;

    // True when the address was handed to the browser.
    static bool open(const QUrl &url);

    // Replaces the desktop hand-over (tests record the calls); an empty
    // function restores it.
    static void setOpener(Opener opener);

    static bool isWebAddress(const QUrl &url);
};
