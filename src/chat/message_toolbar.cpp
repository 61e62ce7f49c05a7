/*
 * Turns one message into the entries of its menu and carries out the one that is tapped.
 * flagsFor() derives the flags from the message type, entries() turns flags and content into a
 * plain list, and menu() wraps that list in elements whose taps call run(). The flags' file path
 * travels through all of them: it gates the save block, is looked up on disk for the folder entry,
 * and is handed to the save and delete tasks.
 */
#include "chat/message_toolbar.h"

#include "chat/files/file_action.h"
#include "chat/message_list/list_select_state.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "messaging/variant_text.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

MessageToolbar::Flags MessageToolbar::flagsFor(const QVariantMap &message, bool canRecall)
{
    const QString type = VariantText::textOf(message.value(QStringLiteral("type")));
    Flags f;
    if (type == QLatin1String("image") || type == QLatin1String("video")
        || type == QLatin1String("file")) {
        f = { true, canRecall, true, ChatLogic::getFilePath(message) };
    } else if (type == QLatin1String("sound")) {
        // A voice message offers neither forward nor save, yet keeps its path: run() passes it to
        // the delete task as the message's file.
        f = { false, canRecall, false, ChatLogic::getFilePath(message) };
    }
    // Other types keep the defaults, so even with `canRecall` true their menu is just delete and
    // multiple.
    return f;
}

std::optional<QString> MessageToolbar::fileNameOf(const QVariantMap &message)
{
    if (VariantText::textOf(message.value(QStringLiteral("type"))) != QLatin1String("file"))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(
        VariantText::textOf(message.value(QStringLiteral("data"))).toUtf8());
    const QJsonValue name = doc.object().value(QStringLiteral("name"));
    // Malformed JSON, a top-level array and a missing or non-string `name` all end here; an empty
    // string still counts as a name.
    if (!doc.isObject() || !name.isString())
        return std::nullopt;
    return name.toString();
}

std::optional<QString> MessageToolbar::resolveFolderPath(const QString &path)
{
    // isFile() is false for a directory as well as for a missing path, so both go on to the cache
    // lookup.
    if (QFileInfo(path).isFile())
        return path;
    const QString cached = Global::findImageCachePath(path);
    if (!cached.isEmpty() && QFileInfo(cached).isFile())
        return cached;
    return std::nullopt;
}

QList<MessageMenuEntry> MessageToolbar::entries(const QVariantMap &message, const Flags &flags,
    const std::function<std::optional<QString>(const QString &)> &resolve)
{
    using A = MessageMenuEntry::Action;
    QList<MessageMenuEntry> out;
    if (flags.forward)
        out.append({ A::forward, lg(QStringLiteral("Forward")),
            QStringLiteral("assets/images/menu_forward.png") });
    if (flags.recall)
        out.append({ A::recall, lg(QStringLiteral("Recall")),
            QStringLiteral("assets/images/menu_recall.png") });
    // A file message "a.pdf" found on disk, with recall false, gives forward, separator, file
    // name, save, folder, separator, delete, multiple. With no path or an empty one the whole
    // block goes, both separators included.
    if (flags.save && flags.filePath && !flags.filePath->isEmpty()) {
        out.append({ A::separator, {}, {} });
        if (const auto name = fileNameOf(message))
            out.append({ A::fileName, *name, {} });
        out.append(
            { A::save, lg(QStringLiteral("Save")), QStringLiteral("assets/images/menu_save.png") });
        // Checked while the list is built, so with the default `resolve` each menu looks at the
        // disk; an empty function leaves the folder entry out.
        if (resolve && resolve(*flags.filePath))
            out.append({ A::folder, lg(QStringLiteral("Open the folder...")),
                QStringLiteral("assets/images/menu_folder.png") });
        out.append({ A::separator, {}, {} });
    }
    out.append({ A::remove, lg(QStringLiteral("Delete")),
        QStringLiteral("assets/images/menu_delete.png") });
    out.append({ A::multiple, lg(QStringLiteral("Multiple")),
        QStringLiteral("assets/images/menu_multiple.png") });
    return out;
}

QuilMenuEntries MessageToolbar::menu(
    const QVariantMap &message, const Flags &flags, ListSelectState *select)
{
    QuilMenuEntries out;
    // The list may be destroyed while the menu is up; the guard then yields null and "Multiple"
    // does nothing.
    QPointer<ListSelectState> guard(select);
    for (const MessageMenuEntry &e : entries(message, flags)) {
        if (e.action == MessageMenuEntry::Action::separator) {
            out.append(QuilMenuSeparator::make());
            continue;
        }
        if (e.action == MessageMenuEntry::Action::fileName) {
            out.append(QuilMenuItem::make(e.text));
            continue;
        }
        const auto action = e.action;
        out.append(QuilMenuItem::make(e.text, e.icon,
            [action, message, flags, guard] { run(action, message, flags, guard.data()); }));
    }
    return out;
}

void MessageToolbar::run(MessageMenuEntry::Action action, const QVariantMap &message,
    const Flags &flags, ListSelectState *select)
{
    using A = MessageMenuEntry::Action;
    const QString uuid = VariantText::textOf(message.value(QStringLiteral("uuid")));
    switch (action) {
    case A::forward:
        detached(ImMessageAction::forward(message), "message_menu", "forward");
        break;
    case A::recall:
        // The answer comes after run() has returned, so the closure holds its own copies of the
        // message and uuid.
        UI::confirm(lg(QStringLiteral("Are you sure to recall this message?")), [message, uuid] {
            detached(ImMessageAction::reCallMessage(uuid,
                         VariantText::textOf(message.value(QStringLiteral("group_id"))),
                         VariantText::textOf(message.value(QStringLiteral("user_id")))),
                "message_menu", "recall");
        });
        break;
    case A::save:
        if (flags.filePath)
            detached(
                FileAction::save(*flags.filePath, fileNameOf(message).value_or(QString()), message),
                "message_menu", "save");
        break;
    case A::folder:
        // Resolved again at the tap, because the file may have gone since the menu was built; then
        // nothing opens.
        if (flags.filePath)
            if (const auto path = resolveFolderPath(*flags.filePath))
                Global::showFileInDir(*path);
        break;
    case A::remove: {
        const QString file = flags.filePath.value_or(QString());
        UI::confirm(lg(QStringLiteral("Do you want to delete this message?")), [uuid, file] {
            ImMessageAction::DeleteOptions options;
            options.filePath = file;
            detached(ImMessageAction::deleteMessage(uuid, options), "message_menu", "delete");
        });
        break;
    }
    case A::multiple:
        if (select) {
            select->open();
            select->select(message);
        }
        break;
    // menu() gives these two no tap handler; they are listed so that the switch covers every
    // action.
    case A::separator:
    case A::fileName:
        break;
    }
}
