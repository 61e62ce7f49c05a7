// The message menu of the contents that carry no text (images, videos, files, voice messages,
// call records): which entries a message offers (pure functions of the message and the flags its
// bubble sets) and what each entry does.
#pragma once

#include "shell/components/quil_menu.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class ListSelectState;

struct MessageMenuEntry {
    enum class Action { forward, recall, separator, fileName, save, folder, remove, multiple };
    Action action;
    QString text; // shown text in the current language; the file's name for fileName
    QString icon; // asset path, may be empty

    bool operator==(const MessageMenuEntry &) const = default;
};

class MessageToolbar {
public:
    struct Flags {
        bool forward = false;
        bool recall = false;
        bool save = false;
        // The `file` of the message's media content.
        std::optional<QString> filePath;
    };

    // The flags the bubble of this message type sets; `canRecall` is the recall rule's answer.
    static Flags flagsFor(const QVariantMap &message, bool canRecall);
    // The local file the folder entry reveals: the path itself when it names a file on disk,
    // else the image cache's copy of that address; none when neither exists.
    static std::optional<QString> resolveFolderPath(const QString &path);
    // In order: forward, recall, [separator, file name, save, folder, separator], delete,
    // multiple. `resolve` answers resolveFolderPath (tests give their own).
    static QList<MessageMenuEntry> entries(const QVariantMap &message, const Flags &flags,
        const std::function<std::optional<QString>(const QString &)> &resolve = resolveFolderPath);
    // The `name` of a file message's content; none for other types or unreadable content.
    static std::optional<QString> fileNameOf(const QVariantMap &message);

    // The entries as menu elements whose taps run them. `select` (may be null) is the list's
    // select state, opened by "Multiple".
    static QuilMenuEntries menu(
        const QVariantMap &message, const Flags &flags, ListSelectState *select);
    static void run(MessageMenuEntry::Action action, const QVariantMap &message, const Flags &flags,
        ListSelectState *select);
};
