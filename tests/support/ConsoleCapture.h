/*
 * Installs a console sink that appends each line to m_lines, and sets an empty sink on
 * destruction; copying is deleted because the sink's lambda holds this.
 */
#pragma once

#include "platform/Console.h"

#include <QStringList>

// Collects console lines for the life of the object.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        setConsoleSink([this](const QString &line) { m_lines.append(line); });
    }
    ~ConsoleCapture() { setConsoleSink({}); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    bool contains(const QString &line) const { return m_lines.contains(line); }
    qsizetype count(const QString &line) const { return m_lines.count(line); }

private:
    QStringList m_lines;
};
