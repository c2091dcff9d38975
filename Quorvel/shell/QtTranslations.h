#pragma once

// Qt's own texts (the standard dialogs' labels, network error strings) in
// French, from the translations Qt ships in its translations folder. The
// program speaks French whatever the desktop's language, so French is loaded,
// not the system's language. Installed once per process; false, with a
// console line, when the translations are missing (Qt's texts then stay in
// English).
bool installQtTranslations();
