#include "foundation/local_storage.h"

#include <QHash>
#include <QSettings>
#include <memory>

namespace {
QHash<QString, QVariant> &memory()
{
    static QHash<QString, QVariant> data;
    return data;
}

std::unique_ptr<QSettings> &store()
{
    static std::unique_ptr<QSettings> s;
    return s;
}
} // namespace

const QStringList &LocalStorage::keys()
{
    static const QStringList k{QStringLiteral("token"), QStringLiteral("info"),
                               QStringLiteral("public_pem"), QStringLiteral("private_pem")};
    return k;
}

QSettings &LocalStorage::settings()
{
    auto &s = store();
    if (!s)
        s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                        QStringLiteral("Corvalin"), QStringLiteral("corvalin"));
    return *s;
}

void LocalStorage::useSettingsFile(const QString &path)
{
    store() = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QVariant LocalStorage::get(const QString &key)
{
    if (keys().contains(key)) {
        auto it = memory().constFind(key);
        return it == memory().cend() ? QVariant() : it.value();
    }
    return settings().value(key);
}

void LocalStorage::save(const QString &key, const QVariant &value)
{
    if (keys().contains(key)) {
        memory().insert(key, value);
        return;
    }
    settings().setValue(key, value);
    settings().sync();
}

void LocalStorage::remove(const QString &key)
{
    if (keys().contains(key)) {
        memory().remove(key);
        return;
    }
    settings().remove(key);
    settings().sync();
}
