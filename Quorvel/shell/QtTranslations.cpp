/*
 * Loads Qt's French qtbase catalogue from Qt's translations folder into a translator owned by the
 * application object. After one success, calls return true at once; a failed load or install
 * deletes the translator, logs the folder and returns false, leaving later calls free to retry.
 */
#include "shell/QtTranslations.h"

#include "platform/Console.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslations()
{
    static bool installed = false;
    if (installed)
        return true;
    // qtbase holds the texts of Qt Core, Gui, Widgets and Network.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        console(QStringLiteral("❌ Qt's French translations (qtbase_fr.qm) not found in %1: install "
                               "qt6-translations-l10n")
                    .arg(folder));
        return false;
    }
    installed = true;
    return true;
}
