#pragma once

#include <QString>
#include <functional>

// Console lines go to standard output, one whole UTF-8 line at a time, flushed
// per line so that a piped reader sees them as they happen.
void console(const QString &line);

// Tests capture the lines instead of printing them; pass an empty function to
// restore standard output.
void setConsoleSink(std::function<void(const QString &)> sink);
