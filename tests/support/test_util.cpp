#include "test_util.h"

#include <QDir>
#include <QWidget>

namespace TestUtil {

QString grab(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(CORVALIN_TEST_OUTPUT_DIR));
    const QString path = QStringLiteral(CORVALIN_TEST_OUTPUT_DIR) + QLatin1Char('/') + name + QStringLiteral(".png");
    w->grab().save(path);
    return path;
}

QString scratchDir(const QString &name)
{
    const QString path = QStringLiteral(CORVALIN_TEST_OUTPUT_DIR) + QStringLiteral("/scratch/") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

} // namespace TestUtil
