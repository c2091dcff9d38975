/*
 * Turns the window's standing notice, the reload flag and the last reload's failure into one Veil
 * value, trying them in that order; the first that applies returns at once, so a later one is
 * never looked at.
 */
#include "week/WeekVeil.h"

#include "kit/WindowRules.h"

namespace WeekVeil {

Veil veilFor(const std::optional<Notice> &notice, bool reloading, const std::optional<QString> &failure,
             bool refusedToken)
{
    Veil veil;
    const QString tryAgain = QStringLiteral("Vérifiez que le service de planning répond, puis cliquez sur "
                                            "« Recharger » ou appuyez sur Ctrl+R.");
    // A notice covers even a running reload or a stored failure; without offersReload it shows
    // only its title and details, with no hint or button.
    if (notice) {
        veil.kind = Kind::notice;
        veil.title = notice->title;
        veil.reason = notice->details;
        if (notice->offersReload) {
            veil.hint = tryAgain;
            veil.reloadButton = true;
        }
        return veil;
    }
    if (reloading) {
        veil.kind = Kind::loading;
        veil.spinner = true;
        return veil;
    }
    if (failure) {
        veil.kind = Kind::failed;
        veil.title = QStringLiteral("La semaine n'a pas pu être chargée.");
        // The refusal's own text asks the user to try again; here Quorvel
        // reloads by itself, as the hint says.
        veil.reason = refusedToken ? QStringLiteral("Raison : le service de planning n'accepte plus la connexion "
                                                    "de Quorvel (statut 401).")
                                   : WindowRules::reasonLine(*failure);
        // A refused token replaces both the reason and the hint, so the failure's own text never
        // shows in that case.
        veil.hint = refusedToken ? QStringLiteral("Quorvel se reconnecte au service de planning et recharge la "
                                                  "semaine de lui-même dans quelques secondes ; vous pouvez aussi "
                                                  "cliquer sur « Recharger » ou appuyer sur Ctrl+R.")
                                 : tryAgain;
        veil.reloadButton = true;
    }
    // Reached with nothing to show: a default Veil of Kind::none with empty texts.
    return veil;
}

} // namespace WeekVeil
