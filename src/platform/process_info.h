// What the process knows about itself before the toolkit is up: its executable and its stack.
#pragma once

#include <QString>

namespace ProcessInfo {
// Resolved path of the running executable; works before any QCoreApplication exists.
QString executablePath();
// The calling thread's stack as text, one frame per line; empty where the platform offers none.
QString currentStack();
} // namespace ProcessInfo
