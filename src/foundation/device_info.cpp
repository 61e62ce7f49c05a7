/*
 * Collects the description of the device into one shared map and works out its parts. fill() takes
 * the id from local storage and picks the device name from several sources in order of preference.
 * The language is not in the map: it is resolved from the current locale on each call.
 */
#include "foundation/device_info.h"

#include "foundation/app_notifier.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"

#include "build_config.h"

#include <QFile>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

QVariantMap &DeviceInfo::systemInfo()
{
    static QVariantMap m;
    return m;
}

void DeviceInfo::fill()
{
    QVariantMap &m = systemInfo();
    // The map itself is the marker: once it has entries, later calls change nothing.
    if (!m.isEmpty())
        return; // filled once per process
    m.insert(QStringLiteral("app_version"), QString::fromUtf8(BuildConfig::appVersion));
    m.insert(QStringLiteral("app_build"), QString::fromUtf8(BuildConfig::appBuild));
#if defined(Q_OS_WIN)
    m.insert(QStringLiteral("system"), QStringLiteral("windows"));
#else
    // The kernel's type, such as "linux", not the distribution, which system_version names.
    m.insert(QStringLiteral("system"), QSysInfo::kernelType());
#endif
    m.insert(QStringLiteral("system_version"), QSysInfo::prettyProductName());
    m.insert(QStringLiteral("device_uuid"), deviceId());
    m.insert(QStringLiteral("device_name"),
        nameFrom(prettyHostName(), QSysInfo::machineHostName(), QSysInfo::prettyProductName()));
}

QString DeviceInfo::prettyHostName()
{
#if defined(Q_OS_LINUX)
    // The name the desktop's settings show and let the user change ("Device name").
    QFile info(QStringLiteral("/etc/machine-info"));
    if (!info.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!info.atEnd()) {
        const QString line = QString::fromUtf8(info.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        QString value = line.mid(16);
        // Strips one pair of matching quotes, so "Work PC" in quotes gives Work PC. The size check
        // keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith('\''))
            && value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
#endif
    return {};
}

QString DeviceInfo::nameFrom(
    const QString &prettyHostName, const QString &hostName, const QString &systemName)
{
    // A name made only of blanks counts as missing, and the host name is tried next.
    if (!prettyHostName.trimmed().isEmpty())
        return prettyHostName.trimmed();
    const QString host = hostName.trimmed();
    // A host that was never named tells the user nothing; the system's name does a little.
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || host.startsWith(QLatin1String("localhost."), Qt::CaseInsensitive))
        return systemName.trimmed();
    return host;
}

QString DeviceInfo::deviceId()
{
    const QString key = QStringLiteral("device_uuid");
    const QString stored = LocalStorage::getString(key);
    if (!stored.isEmpty())
        return stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Stored before it is returned, so that later calls find the same id instead of making
    // another.
    LocalStorage::save(key, made);
    return made;
}

QString DeviceInfo::language()
{
    // The locale is resolved first, so the code names the language the app settles on rather than
    // the raw setting.
    return QLocale::languageToCode(resolveAppMaterialLocale(AppNotifier::locale()).language());
}
