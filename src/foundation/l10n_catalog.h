// Message catalogs bundled with the client and the process-wide catalog service that looks texts
// up.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// One catalog: its locale name and its table from key to display text, read once from the
// bundled data file ":/l10n/<name>.json".
class MessageLookup {
public:
    explicit MessageLookup(const QString &localeName);

    QString localeName() const { return m_localeName; }
    // The display text of the key, or nullptr when the catalog lacks it.
    const QString *find(const QString &key) const;
    const QHash<QString, QString> &table() const { return m_table; }

private:
    void loadFile(const QString &path);

    QString m_localeName;
    QHash<QString, QString> m_table;
};

// The catalogs the program carries, by name.
class MessagesAll {
public:
    // Names that have a catalog: "en_US", "zh_CN".
    static const QStringList &names();
    // The catalog object of exactly this name (built on first call), or nullptr.
    static const MessageLookup *findExact(const QString &name);
    // Registers the catalog of the name (or of its canonical form) with the catalog service.
    // False, and nothing changes, when the program has no catalog for it.
    static bool initializeMessages(const QString &name);
};

// Current catalog name, registered catalogs and the lookup over them. Writers run on the UI
// thread; a lookup may come from any thread and takes no lock.
class MessageCatalogService {
public:
    // "-" read as "_", a region of up to three letters upper-cased: "zh-cn" -> "zh_CN".
    static QString canonicalizedName(const QString &name);

    // "en_US" while no name was set.
    static QString currentName();
    static void setCurrentName(const QString &name);

    // Also registers under the canonical form of the name; an existing registration stays.
    static void registerCatalog(const QString &name, const MessageLookup *catalog);
    static bool isRegistered(const QString &name);

    // The display text in the current catalog, or the key itself.
    static QString lookup(const QString &key);

    // Back to the state at process start (nothing registered, no current name).
    static void resetForTesting();
};
