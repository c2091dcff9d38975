/*
 * Turns a TZID written as a Windows zone name into a QTimeZone, for names the platform's time-zone
 * database cannot read itself. The pair array below is the only source. table() copies it once
 * into a hash keyed by the Windows name. ianaName() is a single exact look-up in that hash.
 * zoneFor() refuses names the database already knows, translates the rest through ianaName(), and
 * returns a zone only when the platform can build it, so every failure ends as an empty optional
 * rather than an invalid zone.
 */
#include "import/TZConvert.h"

#include "ICDateValues.h"

#include <QHash>
#include <QTimeZone>

#include <array>

namespace {

// One row of the table: both members point at string literals, so a row owns nothing and the array
// can be constexpr.
struct ZonePair
{
    // The key as a calendar writes it in a TZID parameter; table() reads it as Latin-1 into a
    // QString, and look-ups compare it exactly.
    const char *windows;
    // The IANA identifier handed to QTimeZone; it is copied byte for byte into the hash's
    // QByteArray value.
    const char *iana;
};

// CLDR's windowsZones, territory 001: the one IANA zone given for each Windows
// zone name. CLDR keeps its canonical spellings (Asia/Calcutta, Europe/Kiev),
// and the fixed offsets are Etc zones whose sign is inverted (UTC-11 is
// Etc/GMT+11). "UTC" is served as Etc/GMT; both are the same zero offset.
constexpr std::array<ZonePair, 137> zonePairs{{
    {"Dateline Standard Time",          "Etc/GMT+12"},
    {"UTC-11",                          "Etc/GMT+11"},
    {"Aleutian Standard Time",          "America/Adak"},
    {"Hawaiian Standard Time",          "Pacific/Honolulu"},
    {"Marquesas Standard Time",         "Pacific/Marquesas"},
    {"Alaskan Standard Time",           "America/Anchorage"},
    {"UTC-09",                          "Etc/GMT+9"},
    {"Pacific Standard Time (Mexico)",  "America/Tijuana"},
    {"UTC-08",                          "Etc/GMT+8"},
    {"Pacific Standard Time",           "America/Los_Angeles"},
    {"US Mountain Standard Time",       "America/Phoenix"},
    {"Mountain Standard Time (Mexico)", "America/Chihuahua"},
    {"Mountain Standard Time",          "America/Denver"},
    {"Central America Standard Time",   "America/Guatemala"},
    {"Central Standard Time",           "America/Chicago"},
    {"Easter Island Standard Time",     "Pacific/Easter"},
    {"Central Standard Time (Mexico)",  "America/Mexico_City"},
    {"Canada Central Standard Time",    "America/Regina"},
    {"SA Pacific Standard Time",        "America/Bogota"},
    {"Eastern Standard Time (Mexico)",  "America/Cancun"},
    {"Eastern Standard Time",           "America/New_York"},
    {"Haiti Standard Time",             "America/Port-au-Prince"},
    {"Cuba Standard Time",              "America/Havana"},
    {"US Eastern Standard Time",        "America/Indianapolis"},
    {"Turks And Caicos Standard Time",  "America/Grand_Turk"},
    {"Paraguay Standard Time",          "America/Asuncion"},
    {"Atlantic Standard Time",          "America/Halifax"},
    {"Venezuela Standard Time",         "America/Caracas"},
    {"Central Brazilian Standard Time", "America/Cuiaba"},
    {"SA Western Standard Time",        "America/La_Paz"},
    {"Pacific SA Standard Time",        "America/Santiago"},
    {"Newfoundland Standard Time",      "America/St_Johns"},
    {"Tocantins Standard Time",         "America/Araguaina"},
    {"E. South America Standard Time",  "America/Sao_Paulo"},
    {"SA Eastern Standard Time",        "America/Cayenne"},
    {"Argentina Standard Time",         "America/Buenos_Aires"},
    {"Greenland Standard Time",         "America/Godthab"},
    {"Montevideo Standard Time",        "America/Montevideo"},
    {"Magallanes Standard Time",        "America/Punta_Arenas"},
    {"Saint Pierre Standard Time",      "America/Miquelon"},
    {"Bahia Standard Time",             "America/Bahia"},
    {"UTC-02",                          "Etc/GMT+2"},
    {"Azores Standard Time",            "Atlantic/Azores"},
    {"Cape Verde Standard Time",        "Atlantic/Cape_Verde"},
    {"UTC",                             "Etc/GMT"},
    {"GMT Standard Time",               "Europe/London"},
    {"Greenwich Standard Time",         "Atlantic/Reykjavik"},
    {"Sao Tome Standard Time",          "Africa/Sao_Tome"},
    {"Morocco Standard Time",           "Africa/Casablanca"},
    {"W. Europe Standard Time",         "Europe/Berlin"},
    {"Central Europe Standard Time",    "Europe/Budapest"},
    {"Romance Standard Time",           "Europe/Paris"},
    {"Central European Standard Time",  "Europe/Warsaw"},
    {"W. Central Africa Standard Time", "Africa/Lagos"},
    {"Jordan Standard Time",            "Asia/Amman"},
    {"GTB Standard Time",               "Europe/Bucharest"},
    {"Middle East Standard Time",       "Asia/Beirut"},
    {"Egypt Standard Time",             "Africa/Cairo"},
    {"E. Europe Standard Time",         "Europe/Chisinau"},
    {"Syria Standard Time",             "Asia/Damascus"},
    {"West Bank Standard Time",         "Asia/Hebron"},
    {"South Africa Standard Time",      "Africa/Johannesburg"},
    {"FLE Standard Time",               "Europe/Kiev"},
    {"Israel Standard Time",            "Asia/Jerusalem"},
    {"Kaliningrad Standard Time",       "Europe/Kaliningrad"},
    {"Sudan Standard Time",             "Africa/Khartoum"},
    {"Libya Standard Time",             "Africa/Tripoli"},
    {"Namibia Standard Time",           "Africa/Windhoek"},
    {"Arabic Standard Time",            "Asia/Baghdad"},
    {"Turkey Standard Time",            "Europe/Istanbul"},
    {"Arab Standard Time",              "Asia/Riyadh"},
    {"Belarus Standard Time",           "Europe/Minsk"},
    {"Russian Standard Time",           "Europe/Moscow"},
    {"E. Africa Standard Time",         "Africa/Nairobi"},
    {"Iran Standard Time",              "Asia/Tehran"},
    {"Arabian Standard Time",           "Asia/Dubai"},
    {"Astrakhan Standard Time",         "Europe/Astrakhan"},
    {"Azerbaijan Standard Time",        "Asia/Baku"},
    {"Russia Time Zone 3",              "Europe/Samara"},
    {"Mauritius Standard Time",         "Indian/Mauritius"},
    {"Saratov Standard Time",           "Europe/Saratov"},
    {"Georgian Standard Time",          "Asia/Tbilisi"},
    {"Volgograd Standard Time",         "Europe/Volgograd"},
    {"Caucasus Standard Time",          "Asia/Yerevan"},
    {"Afghanistan Standard Time",       "Asia/Kabul"},
    {"West Asia Standard Time",         "Asia/Tashkent"},
    {"Ekaterinburg Standard Time",      "Asia/Yekaterinburg"},
    {"Pakistan Standard Time",          "Asia/Karachi"},
    {"Qyzylorda Standard Time",         "Asia/Qyzylorda"},
    {"India Standard Time",             "Asia/Calcutta"},
    {"Sri Lanka Standard Time",         "Asia/Colombo"},
    {"Nepal Standard Time",             "Asia/Katmandu"},
    {"Central Asia Standard Time",      "Asia/Almaty"},
    {"Bangladesh Standard Time",        "Asia/Dhaka"},
    {"Omsk Standard Time",              "Asia/Omsk"},
    {"Myanmar Standard Time",           "Asia/Rangoon"},
    {"SE Asia Standard Time",           "Asia/Bangkok"},
    {"Altai Standard Time",             "Asia/Barnaul"},
    {"W. Mongolia Standard Time",       "Asia/Hovd"},
    {"North Asia Standard Time",        "Asia/Krasnoyarsk"},
    {"N. Central Asia Standard Time",   "Asia/Novosibirsk"},
    {"Tomsk Standard Time",             "Asia/Tomsk"},
    {"China Standard Time",             "Asia/Shanghai"},
    {"North Asia East Standard Time",   "Asia/Irkutsk"},
    {"Singapore Standard Time",         "Asia/Singapore"},
    {"W. Australia Standard Time",      "Australia/Perth"},
    {"Taipei Standard Time",            "Asia/Taipei"},
    {"Ulaanbaatar Standard Time",       "Asia/Ulaanbaatar"},
    {"Aus Central W. Standard Time",    "Australia/Eucla"},
    {"Transbaikal Standard Time",       "Asia/Chita"},
    {"Tokyo Standard Time",             "Asia/Tokyo"},
    {"North Korea Standard Time",       "Asia/Pyongyang"},
    {"Korea Standard Time",             "Asia/Seoul"},
    {"Yakutsk Standard Time",           "Asia/Yakutsk"},
    {"Cen. Australia Standard Time",    "Australia/Adelaide"},
    {"AUS Central Standard Time",       "Australia/Darwin"},
    {"E. Australia Standard Time",      "Australia/Brisbane"},
    {"AUS Eastern Standard Time",       "Australia/Sydney"},
    {"West Pacific Standard Time",      "Pacific/Port_Moresby"},
    {"Tasmania Standard Time",          "Australia/Hobart"},
    {"Vladivostok Standard Time",       "Asia/Vladivostok"},
    {"Lord Howe Standard Time",         "Australia/Lord_Howe"},
    {"Bougainville Standard Time",      "Pacific/Bougainville"},
    {"Russia Time Zone 10",             "Asia/Srednekolymsk"},
    {"Magadan Standard Time",           "Asia/Magadan"},
    {"Norfolk Standard Time",           "Pacific/Norfolk"},
    {"Sakhalin Standard Time",          "Asia/Sakhalin"},
    {"Central Pacific Standard Time",   "Pacific/Guadalcanal"},
    {"Russia Time Zone 11",             "Asia/Kamchatka"},
    {"New Zealand Standard Time",       "Pacific/Auckland"},
    {"UTC+12",                          "Etc/GMT-12"},
    {"Fiji Standard Time",              "Pacific/Fiji"},
    {"Chatham Islands Standard Time",   "Pacific/Chatham"},
    {"UTC+13",                          "Etc/GMT-13"},
    {"Tonga Standard Time",             "Pacific/Tongatapu"},
    {"Samoa Standard Time",             "Pacific/Apia"},
    {"Line Islands Standard Time",      "Pacific/Kiritimati"},
}};

} // namespace

// The returned reference stays valid for the rest of the program, because it refers to a
// function-local static. The first call pays for the build, and every later call returns the same
// hash.
const QHash<QString, QByteArray> &ICSParser::TZConvert::table()
{
    // Built once, on first use; a function-local static is initialised safely
    // even if two threads get here first together.
    static const QHash<QString, QByteArray> built = [] {
        // Filled inside the lambda and returned whole, so the static is complete before any caller
        // can see it.
        QHash<QString, QByteArray> map;
        // Sized for every pair up front, so the hash does not grow and rehash while the rows are
        // inserted.
        map.reserve(qsizetype(zonePairs.size()));
        // Rows are inserted in array order; QHash::insert replaces an existing key, so if a name
        // appeared twice the later row would win.
        for (const ZonePair &pair : zonePairs)
            map.insert(QString::fromLatin1(pair.windows), QByteArray(pair.iana));
        return map;
    }();
    return built;
}

// For example, "Romance Standard Time" gives "Europe/Paris", but "romance standard time" or a name
// with a trailing space gives nothing, since no folding is done. The result is the IANA identifier
// only; whether the platform has that zone is checked by zoneFor, not here.
std::optional<QByteArray> ICSParser::TZConvert::ianaName(const QString &windowsName)
{
    // Taking the reference here is what triggers the one-time build on the first look-up.
    const auto &map = table();
    // constFind on the const hash searches without changing it, and a miss compares equal to cend.
    const auto found = map.constFind(windowsName);
    if (found == map.cend())
        return std::nullopt;
    return *found;
}

// The order of the checks matters. "UTC" is both a database name and a table key; because the
// database check comes first, zoneFor returns nothing for it and the caller keeps the database's
// own zone. A name such as "W. Europe Standard Time", unknown to the database, goes on to the
// table and comes back as Europe/Berlin.
std::optional<QTimeZone> ICSParser::TZConvert::zoneFor(const QString &tzId)
{
    // A name the time-zone database knows needs no translation, even when it is
    // also a key here ("UTC").
    if (iCalendarParser::knownTimeZone(tzId))
        return std::nullopt;
    // Any text that is neither a database name nor an exact table key stops here, for example a
    // zone name a file defines only in its own VTIMEZONE block.
    const std::optional<QByteArray> iana = ianaName(tzId);
    if (!iana)
        return std::nullopt;
    // Built from the IANA bytes. The table's spellings are fixed, while the platform's database
    // can differ from one system to another.
    QTimeZone zone(*iana);
    // An identifier the platform cannot resolve yields an invalid QTimeZone. Returning nothing
    // instead lets the caller fall back to its other readings of the name, rather than converting
    // times through an invalid zone.
    if (!zone.isValid())
        return std::nullopt;
    // Only reached for a name the database did not know, the table did, and the platform could
    // build.
    return zone;
}
