/*
 * Shared test helpers that save pictures of widgets, hand out scratch folders, detect CI and mute
 * message alerts. Pictures and scratch folders both live under the test output directory, which is
 * created on demand.
 */
#include "test_util.h"

#include "messaging/incoming_notifications.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace TestUtil {

QString grab(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(CORVALIN_TEST_OUTPUT_DIR));
    const QString path = QStringLiteral(CORVALIN_TEST_OUTPUT_DIR) + QLatin1Char('/') + name
        + QStringLiteral(".png");
    const QPixmap picture = w->grab();
    if (picture.isNull() || !picture.save(path))
        return {};
    return path;
}

QString grabHiDpi(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(CORVALIN_TEST_OUTPUT_DIR));
    const QString path = QStringLiteral(CORVALIN_TEST_OUTPUT_DIR) + QLatin1Char('/') + name
        + QStringLiteral("@2x.png");
    if (w->size().isEmpty())
        return {};
    // A 300x200 widget gets a 600x400 pixmap; with the ratio set to 2 it still paints in 300x200
    // coordinates, at double detail.
    QPixmap pm(w->size() * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    w->render(&pm);
    if (pm.isNull() || !pm.save(path))
        return {};
    return path;
}

bool inCi()
{
    // Any non-empty value counts, even "false"; a variable set to nothing does not.
    return !qEnvironmentVariableIsEmpty("CI");
}

QString keptScratchDir(const QString &name)
{
    const QString path
        = QStringLiteral(CORVALIN_TEST_OUTPUT_DIR) + QStringLiteral("/scratch/") + name;
    QDir().mkpath(path);
    return path;
}

QString scratchDir(const QString &name)
{
    // Removes what an earlier run left, then makes the folder again, empty.
    QDir(keptScratchDir(name)).removeRecursively();
    return keptScratchDir(name);
}

} // namespace TestUtil

// The empty functions replace the shared sinks and stay in place until something else sets them.
void TestUtil::silenceIncomingAlerts()
{
    auto &sinks = IncomingNotifications::sinks();
    sinks.flickerTray = [] {};
    sinks.playMessage = [] {};
    sinks.shortVibrate = [] {};
    sinks.handToBanner = [](const QVariantMap &, const QVariantMap &) {};
}
