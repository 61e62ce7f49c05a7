// Console lines, whichever thread wrote them, kept for a test to look at; each line still goes on
// to the handler that was installed before.
#pragma once

#include <QString>
#include <QStringList>

namespace LogRecorder {
// Starts recording; once per test executable.
void install();
// The lines containing the needle, recorded so far.
int count(const QString &needle);
bool mentions(const QString &needle);
// Every line recorded so far; the record starts afresh.
QStringList take();
} // namespace LogRecorder
