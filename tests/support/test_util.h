// Small helpers shared by the tests.
#pragma once

#include <QString>

class QWidget;

namespace TestUtil {
// Grabs a widget to <build>/test-output/<name>.png so a person can look at it; returns the path.
QString grab(QWidget *w, const QString &name);
// The same at a device pixel ratio of 2, to see that painting stays sharp on dense screens.
QString grabHiDpi(QWidget *w, const QString &name);
// A fresh scratch directory under the build tree, removed at exit.
QString scratchDir(const QString &name);
// Incoming-message alerts that do nothing: no tray, sound, vibration or banner.
void silenceIncomingAlerts();
} // namespace TestUtil
