#pragma once

#include <QString>

// Texts from the service or from a file are data. These are the invisible
// characters in them that change the order in which the rest is drawn.
//
// The embeddings and overrides (U+202A–U+202E) and the isolates
// (U+2066–U+2069) reorder whole runs: "\u202Egnp.exe" is drawn "exe.png".
// The marks (U+200E, U+200F, U+061C) count too: Qt takes a paragraph's
// direction from its first strong character, so a right-to-left mark at the
// start turns the paragraph around, and a second one swaps the runs of
// Latin letters on either side of it ("\u200Fgnp\u200F.exe" is drawn "exe.gnp").
bool isDirectionControl(char32_t c);

// The text a widget shows of a service's or a file's text: the same text
// without its direction controls, so it is drawn in the order it is stored.
// Only what is shown changes; the item keeps its text as the service has it.
QString displayText(const QString &text);

// Of a text from the service or from a file, at most this many characters
// are shown or written in one place: an alert, the week's veil, a console
// line, a block, a chip, a tooltip, an accessible name. Such a text may be of
// any length (a refusal of ten megabytes): laying it out would freeze the
// window, so the work and memory spent on showing it stay bounded.
inline constexpr qsizetype maxShownText = 2000;

// `text` when it holds at most `limit` characters; else its first `limit`
// (never half of a pair of surrogates) followed by "…". What is shown or
// written changes; the text itself, as stored, stays whole.
QString boundedText(const QString &text, qsizetype limit = maxShownText);

// What a widget shows of such a text: displayText() of its start, bounded as
// boundedText() bounds it, reading only that start. `goesOn`: the text is
// known to go on past `text` (an excerpt of a longer one), and is marked "…".
QString displayExcerpt(QStringView text, bool goesOn = false);
