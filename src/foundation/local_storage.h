// The client's key-value store: session keys in memory only, the rest in the preferences store.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

class LocalStorage {
public:
    // Keys that never reach the disk: the session ends with the process.
    static const QStringList &keys();

    // Invalid QVariant when absent. Throws std::runtime_error when the store cannot be read.
    static QVariant get(const QString &key);
    static QString getString(const QString &key) { return get(key).toString(); }
    // Memory keys keep the value as it is; other keys keep text, integer and boolean values with
    // their types. Throws std::runtime_error when the store cannot be written.
    static void save(const QString &key, const QVariant &value);
    static void remove(const QString &key);

    // The preferences store (a JSON file, so values keep their types); tests use a scratch file.
    static QSettings &settings();
    static void useSettingsFile(const QString &path);

    // Start-up checks that the store can be read and written. When it cannot (its path is a
    // folder, the file or its folder cannot be read, made or written), the reason goes to the
    // console and the start-up log, and the preferences live in memory for the rest of the
    // process, starting from what could be read. Answers whether the store on disk is used.
    static bool checkStore();
    // The preferences live in memory since checkStore found the store unusable.
    static bool isInMemory();
};
