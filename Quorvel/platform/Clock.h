#pragma once

#include <QDateTime>
#include <functional>

// The one source of "now" for code whose behaviour depends on the time, so that
// tests can pin it.
namespace Clock {
QDateTime now();
void setSource(std::function<QDateTime()> source); // empty function: the system clock
} // namespace Clock
