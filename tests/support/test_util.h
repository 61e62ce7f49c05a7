// Small helpers shared by the tests.
#pragma once

#include <QString>

class QWidget;

namespace TestUtil {
// Grabs a widget to <build>/test-output/<name>.png so a person can look at it; returns the path,
// or "" when no image was written (an empty widget, a folder that cannot be written).
QString grab(QWidget *w, const QString &name);
// The same at a device pixel ratio of 2, to see that painting stays sharp on dense screens.
QString grabHiDpi(QWidget *w, const QString &name);
// True where `CI` is set: there every backend a test needs is installed (scripts/install-deps).
bool inCi();
// A fresh scratch directory under the build tree, removed at exit.
QString scratchDir(const QString &name);
// The scratch directory of that name as an earlier run left it; made when missing.
QString keptScratchDir(const QString &name);
// Incoming-message alerts that do nothing: no tray, sound, vibration or banner.
void silenceIncomingAlerts();
} // namespace TestUtil

// A backend the test needs is missing: skipped on a developer's machine, a failure in CI, so a
// missing package never passes there silently.
#define TESTUTIL_SKIP_OUTSIDE_CI(message)                                                          \
    do {                                                                                           \
        if (TestUtil::inCi())                                                                      \
            QFAIL(message);                                                                        \
        QSKIP(message);                                                                            \
    } while (false)
