/*
 * Builds the gallery's page list, then opens it at the message's picture. With single set, only
 * the message's own file is used; otherwise the image messages for its user and group ids are
 * queried. A failed query or a result without usable rows falls back to that one file, so the
 * gallery gets at least one page.
 */
#include "chat/media/chat_image_preview.h"

#include "chat/media/media_content.h"
#include "chat/media/quil_image_gallery.h"
#include "foundation/ui.h"
#include "messaging/im_message_action.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

QCoro::Task<ChatImagePreview::Pages> ChatImagePreview::collect(QVariantMap message, bool single)
{
    const QString file = MediaContent::decode(message).value(QStringLiteral("file")).toString();
    Pages pages;
    if (single) {
        pages.images.append(file);
        co_return pages;
    }
    QVariantList rows;
    try {
        QVariantMap chat;
        chat.insert(QStringLiteral("user_id"), message.value(QStringLiteral("user_id")).toString());
        chat.insert(
            QStringLiteral("group_id"), message.value(QStringLiteral("group_id")).toString());
        QStringList types;
        types << QStringLiteral("image");
        rows = co_await ImMessageAction::queryMessageFileList(chat, types);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[media] ChatImagePreview.show======================内容查询失败"
                             << e.what();
        pages.images.append(file);
        co_return pages;
    }
    const QVariant id = message.value(QStringLiteral("id"));
    for (const QVariant &v : rows) {
        const QVariantMap row = v.toMap();
        // A row holds its JSON text under data or, lacking that key, under content.
        const QVariant data = row.contains(QStringLiteral("data"))
            ? row.value(QStringLiteral("data"))
            : row.value(QStringLiteral("content"));
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8(), &error);
        const QString rowFile = doc.object().value(QStringLiteral("file")).toString();
        // Valid JSON may still lack a file; the parser then has no error to report and the log
        // says "no file".
        if (!doc.isObject() || rowFile.isEmpty()) {
            qWarning().noquote()
                << "[media] ChatImagePreview.show======================内容解析失败"
                << (error.error ? error.errorString() : QStringLiteral("no file"));
            continue;
        }
        // The index counts the pages kept so far, not the rows: with the first of three rows
        // skipped and the message in the third, it is 1. The checks on id keep a message without
        // one from matching a row without one.
        if (id.isValid() && !id.isNull() && row.value(QStringLiteral("id")) == id)
            pages.index = int(pages.images.size());
        pages.images.append(rowFile);
    }
    if (pages.images.isEmpty())
        pages.images.append(file);
    co_return pages;
}

QCoro::Task<> ChatImagePreview::show(QVariantMap message, bool flag, bool single)
{
    Q_UNUSED(flag);
    const Pages pages = co_await collect(std::move(message), single);
    co_await UI::fullScreenPopup(new QuilImageGallery(pages.images, pages.index));
}
