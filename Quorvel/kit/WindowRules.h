#pragma once

#include "platform/Config.h"
#include "service/User.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QString>
#include <QUrl>

#include <optional>

// The main window's decisions, apart from any widget: the week step, the
// display toggles, what a press on the post-it button means, which opened
// URLs go to the calendar importer, the people chips, the service pages, and
// the notice for a service address that cannot be used.
namespace WindowRules {

// `weeks` calendar weeks later (earlier when negative): the same local time of
// day seven days on, whatever daylight-saving change lies between.
QDateTime shiftedWeek(const QDateTime &date, int weeks);

// The vehicle and check displays exclude each other.
struct DisplayToggles {
    bool car = false;
    bool check = false;
    friend bool operator==(const DisplayToggles &, const DisplayToggles &) = default;
};
DisplayToggles toggledVehicle(DisplayToggles toggles); // check goes off when car comes on
DisplayToggles toggledCheck(DisplayToggles toggles);   // car goes off when check comes on

// A press on the post-it button: a plain press toggles the post-its; with Ctrl
// (or Meta) held it opens the post-it page instead.
enum class PostItPress { togglePostits, openPostitPage };
PostItPress postItPress(Qt::KeyboardModifiers modifiers);

// An opened URL is a calendar to import when its path's extension is exactly
// "ics" (letter case included).
bool isICSFile(const QUrl &url);

// The selection after a tap on a person: taken out when in it, else added.
UserSet toggledPerson(UserSet selection, const User &user);

// The people chips: the people of the user's own entity, in list order.
QList<User> chipPeople(const QList<User> &users, EntityType own);
// The stored colour of the person, else blue.
QColor chipColor(const QHash<QString, QColor> &storedColors, const QString &pseudo);
// 0.8 for a selected person, 0.3 for the others.
qreal chipOpacity(bool selected);
// Normal over a dark window; over a light one the chip darkens what is
// behind it, so its white text shows the toolbar through.
QPainter::CompositionMode chipCompositionMode(bool darkScheme);

// A page of the planning service's web site: the site's address, `path`,
// then `userName` percent-encoded ("&", "#", "/", spaces). Nothing when the
// result is not a web address.
std::optional<QUrl> servicePage(const QString &siteAddress, const QString &path, const QString &userName = {});

// What the window says, once, when the configured service address cannot be
// used (none, not a web address, or plain http to another machine): which
// and why, and where to set it: `configFile` (written with "~" for `home`)
// and the environment variables. Nothing when the address is usable.
struct ServiceNotice {
    QString title;
    QString details;
};
std::optional<ServiceNotice> serviceNotice(const Config &config, const QString &configFile, const QString &home);

// "Raison : " and a failure's own text, or "Raison inconnue." without one.
QString reasonLine(const QString &why);

// What the window says while the people could not be loaded and none are
// known (`why`: the failure's own text), else nothing. Trying again may help.
std::optional<ServiceNotice> peopleNotice(const std::optional<QString> &why);

// The pages the window and the sidebar open.
inline constexpr char16_t dashboardPath[] = u"/base.php?dashboard";
inline constexpr char16_t postitPath[] = u"/taches.php?view=4&body=";
inline constexpr char16_t absencesPath[] = u"/conges.php?view=2";
inline constexpr char16_t expensesPath[] = u"/suivi_ndf.php?body=";

} // namespace WindowRules
