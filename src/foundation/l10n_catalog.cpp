/*
 * Loads the bundled JSON catalogs and answers text lookups from whichever one is current.
 * MessagesAll builds a catalog on demand and registers it with the service; the service combines
 * registrations and the current name into one active pointer. Changes to that state hold the mutex
 * and end by recomputing the pointer, so registering and naming may come in either order. Lookups
 * read only the pointer.
 */
#include "foundation/l10n_catalog.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <atomic>
#include <optional>

MessageLookup::MessageLookup(const QString &localeName)
    : m_localeName(localeName)
{
    loadFile(QStringLiteral(":/l10n/") + localeName + QStringLiteral(".json"));
}

void MessageLookup::loadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[l10n] cannot open" << path;
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // Covers both text that does not parse and valid JSON of another kind, such as an array. The
    // table then stays empty and lookups fall back to their keys.
    if (!doc.isObject()) {
        qWarning().noquote() << "[l10n] bad catalog" << path << error.errorString();
        return;
    }
    const QJsonObject obj = doc.object();
    m_table.reserve(m_table.size() + obj.size());
    for (auto it = obj.constBegin(); it != obj.constEnd(); ++it)
        m_table.insert(it.key(), it.value().toString());
}

const QString *MessageLookup::find(const QString &key) const
{
    const auto it = m_table.constFind(key);
    // The pointer stays valid because the table is filled only during construction.
    return it == m_table.cend() ? nullptr : &it.value();
}

const QStringList &MessagesAll::names()
{
    static const QStringList n { QStringLiteral("en_US"), QStringLiteral("zh_CN") };
    return n;
}

const MessageLookup *MessagesAll::findExact(const QString &name)
{
    // Built on first use and kept for the life of the process (lookups hold raw pointers).
    if (name == QLatin1String("en_US")) {
        static const auto *en = new MessageLookup(QStringLiteral("en_US"));
        return en;
    }
    if (name == QLatin1String("zh_CN")) {
        static const auto *zh = new MessageLookup(QStringLiteral("zh_CN"));
        return zh;
    }
    return nullptr;
}

bool MessagesAll::initializeMessages(const QString &name)
{
    QString resolved;
    // An exact name wins; otherwise the canonical form is tried, so "zh-cn" registers "zh_CN".
    if (names().contains(name))
        resolved = name;
    else if (const QString canonical = MessageCatalogService::canonicalizedName(name);
             names().contains(canonical))
        resolved = canonical;
    else
        return false;
    if (!MessageCatalogService::isRegistered(resolved))
        MessageCatalogService::registerCatalog(resolved, findExact(resolved));
    return true;
}

namespace {
struct CatalogState {
    QMutex mutex;
    std::optional<QString> current;
    QHash<QString, const MessageLookup *> registered;
    // The catalog of the current name, or null while there is none: the only thing lookups read.
    std::atomic<const MessageLookup *> active { nullptr };

    // The caller holds the mutex. With no name set, en_US is used; a name without a registered
    // catalog makes the pointer null, and lookups then return their keys.
    void refresh()
    {
        // Release pairs with the acquire in lookup(), so a thread that sees the pointer also sees
        // the filled table.
        active.store(
            registered.value(current.value_or(QStringLiteral("en_US"))), std::memory_order_release);
    }
};

CatalogState &state()
{
    // Not deleted, so lookups that run during static destruction still find it.
    static auto *s = new CatalogState;
    return *s;
}
} // namespace

QString MessageCatalogService::canonicalizedName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('-'), QLatin1Char('_'));
    const qsizetype sep = n.indexOf(QLatin1Char('_'));
    if (sep <= 0)
        return n;
    const QString region = n.mid(sep + 1);
    // Longer parts such as the script in "zh-Hans" keep their case: the result is "zh_Hans".
    if (region.size() > 3)
        return n;
    return n.left(sep + 1) + region.toUpper();
}

QString MessageCatalogService::currentName()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    return s.current.value_or(QStringLiteral("en_US"));
}

void MessageCatalogService::setCurrentName(const QString &name)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.current = name;
    s.refresh();
}

void MessageCatalogService::registerCatalog(const QString &name, const MessageLookup *catalog)
{
    if (!catalog)
        return;
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    // Both names may be equal; the check makes the second pass do nothing.
    for (const QString &n : { name, canonicalizedName(name) }) {
        if (!s.registered.contains(n))
            s.registered.insert(n, catalog);
    }
    // The new catalog may belong to the name that is already current.
    s.refresh();
}

bool MessageCatalogService::isRegistered(const QString &name)
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    return s.registered.contains(name);
}

QString MessageCatalogService::lookup(const QString &key)
{
    const MessageLookup *catalog = state().active.load(std::memory_order_acquire);
    if (!catalog)
        return key;
    const QString *text = catalog->find(key);
    return text ? *text : key;
}

void MessageCatalogService::resetForTesting()
{
    auto &s = state();
    QMutexLocker lock(&s.mutex);
    s.current.reset();
    s.registered.clear();
    s.refresh();
}
