#pragma once

#include <QString>

#include <optional>

// What the veil over the week shows, apart from any widget. A week that
// could not be loaded must never look like an empty week: the veil stays
// over it, says so and why, and offers to load it again.
namespace WeekVeil {

enum class Kind {
    none,    // no veil: the week shown is the one asked for
    loading, // a reload runs: the turning indicator alone
    failed,  // the last reload failed: why, and a "Recharger" button
    notice,  // the week cannot be loaded at all as things stand: why, and a
             // "Recharger" button when trying again may help
};

// A standing reason why no week can be loaded (the window's to give).
// `offersReload`: trying again may help (the service was away), so the veil
// offers "Recharger" as after a failed reload.
struct Notice {
    QString title;
    QString details;
    bool offersReload = false;
};

struct Veil {
    Kind kind = Kind::none;
    QString title;
    QString reason; // the failure's own text, or the notice's details; plain text
    QString hint;   // how to try again
    bool spinner = false;
    bool reloadButton = false;
    friend bool operator==(const Veil &, const Veil &) = default;
};

// A standing notice first; then a reload under way; then the failure of the
// last reload; else no veil. `refusedToken`: that failure was the service
// refusing the connection's token, which Quorvel renews by itself before it
// reloads the week.
Veil veilFor(const std::optional<Notice> &notice, bool reloading, const std::optional<QString> &failure,
             bool refusedToken = false);

} // namespace WeekVeil
