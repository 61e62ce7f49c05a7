// The SQLite library as the store uses it: proven loadable once at start-up.
#pragma once

namespace SqliteBinding {
// Opens and closes one database (in memory by default); throws StartupError when it cannot.
void verifyLoads(const char *path = ":memory:");
} // namespace SqliteBinding
