/*
 * Stores preferences by key in one of three places. The keys listed in keys() live in process
 * memory only; the others go to a JSON-backed QSettings, or to an in-memory table once
 * checkStore() finds that store unusable. get(), save() and remove() test in that same order, and
 * the store is created on first use. Store access errors reach the caller as exceptions, while the
 * in-memory paths do not consult the store at all.
 */
#include "foundation/local_storage.h"

#include "foundation/startup_log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QTemporaryFile>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {
// Values of the listed keys; they are gone when the process ends.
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

// The preferences when the store on disk cannot be used.
std::optional<QHash<QString, QVariant>> &inMemory()
{
    static std::optional<QHash<QString, QVariant>> values;
    return values;
}

// Why the store at its path cannot be read or written; empty when it can.
QString unusableReason(QSettings &s)
{
    const QString path = s.fileName();
    const QFileInfo file(path);
    // A folder at the path is ruled out first, since the later checks assume a file or nothing
    // there.
    if (file.isDir())
        return QStringLiteral("the path is a folder");
    if (s.status() == QSettings::AccessError)
        return QStringLiteral("the file cannot be read");
    const QString dir = file.absolutePath();
    if (!QDir().mkpath(dir))
        return QStringLiteral("its folder cannot be made");
    // Opening for read and write would create a missing file, so this test is made only on an
    // existing one.
    if (file.exists()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite)) // neither truncates nor changes it
            return QStringLiteral("the file cannot be written: ") + f.errorString();
        return {};
    }
    // With no file yet, creating a temporary one shows whether the folder accepts files; it is
    // removed when the probe goes out of scope.
    QTemporaryFile probe(dir + QStringLiteral("/.corvalin-XXXXXX"));
    if (!probe.open())
        return QStringLiteral("its folder cannot be written: ") + probe.errorString();
    return {};
}

// JSON keeps text, numbers and booleans apart, where INI reads everything back as text.
QVariant fromJson(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == double(qint64(d)) && d >= double(std::numeric_limits<qint64>::min())
            && d <= double(std::numeric_limits<qint64>::max())) {
            const qint64 i = qint64(d);
            // Whole numbers return in the smallest fitting type: 42 as int, 3000000000 as qint64
            // because it exceeds 2147483647. A fraction such as 1.5 stays a double.
            if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                return int(i);
            return i;
        }
        return d;
    }
    return v.toVariant();
}

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    // A blank file counts as a store with no entries, not as damaged.
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // Returning false gives QSettings a format error, which check() lets pass.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), fromJson(it.value()));
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject o;
    // A grouped key such as "a/b" stays one flat name in the object, and readJson() takes it back
    // the same way.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    // The static registers the format once; later stores reuse the same value.
    static const QSettings::Format f
        = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return f;
}

// A damaged file reads as empty (and is rewritten by the next save); a store that cannot be
// reached or written is an error for the caller.
void check(QSettings &s, const char *what)
{
    if (s.status() == QSettings::AccessError)
        throw std::runtime_error(std::string("preferences store cannot be ") + what);
}
} // namespace

const QStringList &LocalStorage::keys()
{
    // A key added here no longer reaches the disk through get(), save() or remove().
    static const QStringList k { QStringLiteral("token"), QStringLiteral("info"),
        QStringLiteral("public_pem"), QStringLiteral("private_pem") };
    return k;
}

QSettings &LocalStorage::settings()
{
    auto &s = store();
    if (!s)
        s = std::make_unique<QSettings>(jsonFormat(), QSettings::UserScope,
            QStringLiteral("Corvalin"), QStringLiteral("corvalin"));
    return *s;
}

void LocalStorage::useSettingsFile(const QString &path)
{
    // Replaces the store already in use and ends in-memory mode; checkStore() has to run again to
    // test the new path.
    store() = std::make_unique<QSettings>(path, jsonFormat());
    inMemory().reset();
}

bool LocalStorage::checkStore()
{
    QSettings &s = settings();
    const QString why = unusableReason(s);
    if (why.isEmpty()) {
        inMemory().reset();
        return true;
    }
    QHash<QString, QVariant> kept;
    // What could still be read, for example from a write-protected file, is copied, so the session
    // starts with the stored preferences and later changes stay in memory.
    if (s.status() != QSettings::AccessError) {
        for (const QString &key : s.allKeys())
            kept.insert(key, s.value(key));
    }
    inMemory() = std::move(kept);
    const QString message
        = QStringLiteral("preferences store %1 cannot be used (%2); preferences are kept in memory "
                         "until the client closes")
              .arg(QDir::toNativeSeparators(s.fileName()), why);
    qWarning().noquote() << "[local_storage]" << message;
    StartupLog::write(message);
    return false;
}

bool LocalStorage::isInMemory()
{
    return inMemory().has_value();
}

QVariant LocalStorage::get(const QString &key)
{
    if (keys().contains(key)) {
        // An absent key gives an invalid QVariant, as it does in the other two places.
        auto it = memory().constFind(key);
        return it == memory().cend() ? QVariant() : it.value();
    }
    if (const auto &kept = inMemory())
        return kept->value(key);
    QSettings &s = settings();
    check(s, "read");
    return s.value(key);
}

void LocalStorage::save(const QString &key, const QVariant &value)
{
    if (keys().contains(key)) {
        memory().insert(key, value);
        return;
    }
    if (auto &kept = inMemory()) {
        kept->insert(key, value);
        return;
    }
    QSettings &s = settings();
    s.setValue(key, value);
    // setValue() only queues the change; syncing now makes a write failure show in the status
    // before check() reads it.
    s.sync();
    check(s, "written");
}

void LocalStorage::remove(const QString &key)
{
    if (keys().contains(key)) {
        memory().remove(key);
        return;
    }
    if (auto &kept = inMemory()) {
        kept->remove(key);
        return;
    }
    QSettings &s = settings();
    // QSettings also removes entries grouped under the key, such as "key/child".
    s.remove(key);
    s.sync();
    check(s, "written");
}
