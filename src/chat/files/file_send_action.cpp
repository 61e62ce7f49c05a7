/*
 * Turns picked files into outgoing file messages. sendFiles() checks the whole pick, asks for
 * confirmation, and then starts a detached coroutine that passes the files to send() one at a
 * time. send() settles the message type, copies the bytes into the client folder if asked, and
 * gives type and content to the composer's controller. The controller is held through a QPointer,
 * since it may be destroyed while a dialog is open or a video is being read.
 */
#include "chat/files/file_send_action.h"

#include "chat/composer/message_sender_controller.h"
#include "chat/files/send_confirm_view.h"
#include "chat/files/video_duration.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"
#include "messaging/client_folders.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>

QVariantMap FileSendAction::entryOf(const QString &path)
{
    QString name = path;
    // Accepts both separators, whichever comes last. Without one the index is -1, and mid(0) keeps
    // the whole text.
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf('\\'));
    name = name.mid(cut + 1);
    return { { QStringLiteral("path"), path }, { QStringLiteral("name"), name },
        { QStringLiteral("size"), Global::getFileSizeName(Global::getFileSize(path)) },
        { QStringLiteral("type"), Global::getFileTypeName(path) } };
}

namespace {
// The files of one pick are made into messages in the pick's order: one waits for the one
// before (a video's length is read first), so that both sides list them as picked.
QCoro::Task<> sendInOrder(QList<QVariantMap> entries, QPointer<MessageSenderController> controller)
{
    for (const QVariantMap &e : entries) {
        FileSendAction::SendOptions o;
        // Picked files are sent from where they lie, without a copy in the client folder.
        o.cache = false;
        o.size = e.value(QStringLiteral("size")).toString();
        o.name = e.value(QStringLiteral("name")).toString();
        // send() catches and reports standard exceptions itself, so one failing file does not keep
        // the next ones from going out.
        co_await FileSendAction::send(controller, e.value(QStringLiteral("path")).toString(), o);
    }
}
} // namespace

QCoro::Task<> FileSendAction::sendFiles(
    QStringList files, QVariantMap chat, QPointer<MessageSenderController> controller)
{
    if (files.isEmpty())
        co_return;
    QList<QVariantMap> entries;
    // The checks finish before the dialog opens, so one folder or oversized file rejects the whole
    // pick. A file of exactly kMaxFileSize passes.
    for (const QString &path : files) {
        if (QFileInfo(path).isDir()) {
            UI::dialog(lg(QStringLiteral("Currently not supported for sending folders")));
            co_return;
        }
        if (Global::getFileSize(path) > kMaxFileSize) {
            UI::dialog(lg(QStringLiteral("Sending files exceeding 1GB is not supported")));
            co_return;
        }
        entries << entryOf(path);
    }
    ConfirmOptions options;
    options.titleWidget = SendConfirmView::title();
    options.contentWidget = new SendConfirmView(chat, entries);
    options.confirmText = lg(QStringLiteral("Send")) + QStringLiteral("(")
        + QString::number(entries.size()) + QStringLiteral(")");
    // Entries and controller are captured by value, so the callback does not depend on this
    // coroutine's frame.
    UI::confirm(
        QString(),
        [entries, controller] {
            detached(sendInOrder(entries, controller), "file_send", "confirmed files");
        },
        options);
}

QString FileSendAction::cacheCopyPath(const QString &path, qint64 nowMs)
{
    // nowMs matters only without a path: 1700 gives "cache_1700.png", while "/tmp/a.txt" gives
    // "cache_a.txt" at any time.
    const QString dir = ClientFolders::folders().value(0);
    if (path.isEmpty())
        return dir + QStringLiteral("/cache_") + QString::number(nowMs) + QStringLiteral(".png");
    return dir + QStringLiteral("/cache_") + ClientFolders::lastSegment(path);
}

QCoro::Task<qint64> FileSendAction::getVideoDuration(QString path)
{
    co_return co_await VideoDuration::read(std::move(path));
}

QCoro::Task<> FileSendAction::send(
    QPointer<MessageSenderController> controller, QString path, SendOptions options)
{
    UI::showLoading();
    try {
        QVariantMap content;
        content.insert(QStringLiteral("file"), path);
        content.insert(QStringLiteral("size"), options.size);
        content.insert(QStringLiteral("name"), options.name);
        QString type = options.type;
        if (!path.isEmpty()) {
            // Images and videos override the caller's type. Other files, and an empty path, keep
            // options.type.
            if (Global::isImage(path)) {
                type = QStringLiteral("image");
            } else if (Global::isVideo(path)) {
                type = QStringLiteral("video");
                const qint64 ms = co_await getVideoDuration(path);
                // Whole seconds, rounded down: 4900 ms is sent as 4.
                content.insert(QStringLiteral("time"), ms / 1000);
            }
        }
        content.insert(QStringLiteral("type"), type);
        if (options.cache) {
            const QString copy = cacheCopyPath(path, QDateTime::currentMSecsSinceEpoch());
            QByteArray bytes;
            // Bytes passed in take precedence over reading the path, which lets content without a
            // source file be sent. With neither, the open fails and the send ends in the handler
            // below.
            if (options.fileBytes) {
                bytes = *options.fileBytes;
            } else {
                QFile source(path);
                if (!source.open(QIODevice::ReadOnly))
                    throw RequestError(QStringLiteral("The file cannot be read"));
                bytes = source.readAll();
            }
            QDir().mkpath(QFileInfo(copy).absolutePath());
            QSaveFile out(copy);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()
                || !out.commit())
                throw RequestError(QStringLiteral("The copy cannot be written"));
            // Replaces the original path, so the message refers to the copy.
            content.insert(QStringLiteral("file"), copy);
            qInfo().noquote() << "============================新文件：" + copy;
        }
        // Checked only now because the composer can go away during the awaits above.
        if (!controller)
            throw RequestError(QStringLiteral("The composer is gone"));
        // Completes with the send callback. The controller's upload step only queues the file, so
        // the loading indicator does not wait for the upload.
        co_await controller->sendFileMessage(type, content);
        UI::hideLoading();
    } catch (const std::exception &e) {
        UI::hideLoading();
        UI::toast(lg(QStringLiteral("Send failed")));
        qWarning().noquote() << "FileSendAction.send=================发送失败" << e.what();
    }
}
