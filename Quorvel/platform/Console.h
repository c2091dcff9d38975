#pragma once

#include <QString>
#include <functional>

// Console lines go to standard output, one whole UTF-8 line at a time, flushed
// per line so that a piped reader sees them as they happen. Lines carry texts
// from the service and from files: their control characters are written as
// escapes (consoleEscaped), so that one call prints one line and no text can
// drive the terminal. A line is bounded as boundedText() bounds it: a text of
// the service's of any length leaves a line of bounded length.
void console(const QString &line);

// The line as console() writes it: a line feed as \n, a carriage return as
// \r, a tab as \t, escape as \e, the other C0 controls, DEL and the C1
// controls as \xHH, the direction controls and the line and paragraph
// separators as \uHHHH. Everything else, backslashes included, is unchanged.
QString consoleEscaped(const QString &line);

// Tests capture the lines instead of printing them; pass an empty function to
// restore standard output.
void setConsoleSink(std::function<void(const QString &)> sink);
