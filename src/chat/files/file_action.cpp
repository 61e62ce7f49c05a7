/*
 * Builds picker filters, downloads message files and copies them to a place the user chooses. A
 * download first marks the message content as downloading, then writes byte counts as they arrive,
 * and at the end writes the content without the mark. save() first turns its source into a local
 * file, using the path itself, the image cache or a download, and only then opens the save dialog
 * and copies. The message content is JSON text under "data"; its "file" entry is the local path
 * and "file_url" keeps the address it came from.
 */
#include "chat/files/file_action.h"

#include "chat/files/file_dialogs.h"
#include "chat/media/media_message_writer.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/client_folders.h"
#include "messaging/im_message_action.h"
#include "messaging/variant_text.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

using VariantText::textOf;

namespace {

const QStringList kImages { "bmp", "gif", "jpeg", "jpg", "png" };
const QStringList kVideos { "avi", "flv", "mkv", "mov", "mp4", "mpeg", "webm", "wmv" };
const QStringList kAudios { "aac", "midi", "mp3", "ogg", "wav" };

// Joins the extensions into the form Qt's filters expect: jpg and png give "*.jpg *.png".
QString patterns(const QStringList &extensions)
{
    QStringList out;
    for (const QString &e : extensions)
        out << QStringLiteral("*.") + e;
    return out.join(QLatin1Char(' '));
}

QVariantMap contentOf(const QVariantMap &message)
{
    const QJsonDocument doc = QJsonDocument::fromJson(textOf(message.value("data")).toUtf8());
    // Text that is not a JSON object yields an empty map, which downloadFile() takes as having no
    // content to update.
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

// A download's writes go through the one writer of message contents: in the order given, so a
// late progress write never lands after the final one.
QCoro::Task<> writeContent(QString uuid, QVariantMap content)
{
    co_await MediaMessageWriter::writeAndWait(std::move(uuid), std::move(content));
}

// The peer names the paths of a received message: only our own cache is trusted there.
bool trustedLocal(const QString &path, const QVariantMap &message)
{
    if (!QFileInfo(path).isFile())
        return false;
    // A message with a send_user_id counts as received, and its path must then lie in the client's
    // own folders. Without one, an existing file is enough.
    const bool received = !textOf(message.value(QStringLiteral("send_user_id"))).isEmpty();
    return !received || ClientFolders::contains(path);
}

QString cacheDir()
{
    return ClientFolders::folders().value(0);
}

} // namespace

QString FileAction::filterFor(const QVariant &type, const QStringList &extensions)
{
    // A missing type, or one that is not a string, falls back to "any" and does not raise.
    const QString name = type.typeId() == QMetaType::QString ? type.toString() : "any";
    if (name == "any")
        return QStringLiteral("All Files (*)");
    if (name == "media")
        return QStringLiteral("Videos and Images (%1)").arg(patterns(kVideos + kImages));
    if (name == "image")
        return QStringLiteral("Images (%1)").arg(patterns(kImages));
    if (name == "video")
        return QStringLiteral("Videos (%1)").arg(patterns(kVideos));
    if (name == "audio")
        return QStringLiteral("Audios (%1)").arg(patterns(kAudios));
    if (name == "custom") {
        QStringList clean;
        for (QString e : extensions) {
            // Callers may write the extension with its dot: ".pdf" becomes "pdf", and patterns()
            // then puts "*." in front.
            const int dot = e.indexOf(QLatin1Char('.'));
            if (dot >= 0)
                e.remove(dot, 1);
            clean << e;
        }
        return QStringLiteral("Files (%1)").arg(patterns(clean));
    }
    throw RequestError(QStringLiteral("Unsupported file type: ") + name);
}

QCoro::Task<QStringList> FileAction::chooseFile(QVariantMap options)
{
    const QString filter = filterFor(
        options.value(QStringLiteral("type")), options.value("extension").toStringList());
    const bool many = options.value(QStringLiteral("count")).toInt() > 1;
    // A missing count converts to 0, so the dialog then picks a single file.
    co_return FileDialogs::current().openFiles(filter, many);
}

QCoro::Task<QStringList> FileAction::chooseImage(QVariantMap options)
{
    QVariantMap o;
    o.insert(QStringLiteral("type"), QStringLiteral("image"));
    o.insert(QStringLiteral("count"), options.value(QStringLiteral("count")));
    o.insert(QStringLiteral("extension"), options.value(QStringLiteral("extension")));
    co_return co_await chooseFile(std::move(o));
}

QString FileAction::downloadExtension(const QString &url)
{
    const int dot = url.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    QString ext = url.mid(dot + 1);
    for (int i = 0; i < ext.size(); ++i) {
        if (QStringLiteral("/\\:?#").contains(ext.at(i)))
            return ext.left(i);
    }
    return ext;
}

QCoro::Task<std::optional<QString>> FileAction::downloadFile(
    QString url, QVariantMap message, bool showError)
{
    const QString uuid = textOf(message.value(QStringLiteral("uuid")));
    const QString ext = downloadExtension(url);
    // A fresh UUID names the file, so two downloads of one URL do not share a target. The dot is
    // added only when there is an extension.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces)
        + (ext.isEmpty() ? QString() : QStringLiteral(".") + ext);
    const QString target = cacheDir() + QStringLiteral("/Downloads/") + name;
    QVariantMap copy;
    // The mark is awaited before the fetch starts. An exception here is swallowed, so the download
    // still runs when the message could not be marked.
    try {
        copy = contentOf(message);
        if (!copy.isEmpty()) {
            copy.insert(QStringLiteral("downloading"), true);
            co_await writeContent(uuid, copy);
        }
    } catch (...) {
    }
    std::optional<QString> result;
    try {
        // Only web addresses are fetched: a peer's text must never make us read a local file.
        if (!Global::isUrl(url))
            throw RequestError(QStringLiteral("Not a web address"));
        // The map is shared with the callback, so the counts it stores can be read back once the
        // download ends. An empty map means there is no content, and the callback then writes
        // nothing.
        auto progress = std::make_shared<QVariantMap>(copy);
        const ProgressCallback onProgress = [uuid, progress](qint64 done, qint64 total) {
            if (progress->isEmpty())
                return;
            progress->insert(QStringLiteral("received"), done);
            progress->insert(QStringLiteral("total"), total);
            MediaMessageWriter::write(uuid, *progress);
        };
        co_await Request::download(url, target, onProgress);
        // Takes over the last received and total values, so that the final write keeps them.
        copy = *progress;
        if (!copy.isEmpty()) {
            // The source address is kept once, before "file" is overwritten with the local path.
            // save() falls back on it when the local file cannot be used.
            if (copy.value(QStringLiteral("file_url")).isNull())
                copy.insert(QStringLiteral("file_url"), copy.value(QStringLiteral("file")));
            copy.insert(QStringLiteral("file"), target);
        }
        result = target;
    } catch (const std::exception &e) {
        if (showError)
            UI::toast(lg(QStringLiteral("Download file failed")));
        qWarning().noquote() << "===========================message file download failed";
        qWarning().noquote() << e.what();
    }
    // Reached after success and failure alike, otherwise the message would stay marked as
    // downloading. After a failure, copy is still the map from before the fetch, without this
    // run's counts.
    if (!copy.isEmpty()) {
        copy.remove(QStringLiteral("downloading"));
        MediaMessageWriter::write(uuid, copy);
    }
    co_return result;
}

QString FileAction::proposedName(const QString &path, const QString &name, const QDateTime &now)
{
    if (!name.isEmpty())
        return ClientFolders::lastSegment(name);
    // "/a/b.tar.gz" gives the extension "gz". Without a dot the whole path goes through
    // lastSegment().
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = ClientFolders::lastSegment(dot < 0 ? path : path.mid(dot + 1));
    return QStringLiteral("Save") + now.toString(QStringLiteral("yyyyMMddHHmmss"))
        + QStringLiteral(".") + ext;
}

bool FileAction::copyAtomically(const QString &source, const QString &target)
{
    const QFileInfo from(source), to(target);
    if (!from.isFile())
        return false;
    // The canonical paths see through symbolic links, so a link to the source is recognised as the
    // same file. The target must exist for this, since a missing file has an empty canonical path.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes to a temporary file and replaces the target on commit(), so an existing
    // target stays intact until the copy is complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    // Reads at most 1,048,576 bytes at a time, so memory use does not grow with the file. A 2.5
    // MiB file takes three reads, and a fourth, empty one ends the loop.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    // An empty read can mean the end or a read error. Without this check a truncated copy would be
    // committed.
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

namespace {
// The download a save needs, with the toast that says why there is none.
QCoro::Task<std::optional<QString>> fetchToSave(QString url, QVariantMap message)
{
    if (!co_await Global::isNetworkFileExists(url)) {
        UI::toast(lg(QStringLiteral("The network file does not exist")));
        co_return std::nullopt;
    }
    // showError is false because the toast below reports the failure; otherwise the user would see
    // two.
    const auto got = co_await FileAction::downloadFile(url, message, false);
    if (!got)
        UI::toast(lg(QStringLiteral("File download failed")));
    co_return got;
}
} // namespace

// Each branch either leaves path naming a local file or returns early, so the dialog opens only
// when there is something to copy.
QCoro::Task<> FileAction::save(QString path, QString name, QVariantMap message)
{
    if (Global::isUrl(path)) {
        // An image already in the cache is saved from there, without a network request.
        const QString cached = Global::findImageCachePath(path);
        if (!cached.isEmpty()) {
            path = cached;
        } else {
            const auto got = co_await fetchToSave(path, message);
            if (!got)
                co_return;
            path = *got;
        }
    } else if (!trustedLocal(path, message)) {
        try {
            // The local path is missing or not acceptable for this message, so the file is fetched
            // again from the address that downloadFile() stored in the content.
            const QString fileUrl = textOf(contentOf(message).value(QStringLiteral("file_url")));
            if (fileUrl.isEmpty() || !Global::isUrl(fileUrl)) {
                UI::toast(lg(QStringLiteral("File not found")));
                co_return;
            }
            const auto got = co_await fetchToSave(fileUrl, message);
            if (!got)
                co_return;
            if (!QFileInfo(*got).isFile()) {
                UI::toast(lg(QStringLiteral("File not found")));
                co_return;
            }
            path = *got;
        } catch (const std::exception &e) {
            qWarning().noquote() << "=================保存文件败3" << e.what();
            UI::hideLoading();
            UI::toast(lg(QStringLiteral("Save failed")));
            co_return;
        }
    }
    const auto target
        = FileDialogs::current().saveFile(proposedName(path, name, QDateTime::currentDateTime()));
    // Cancelling the dialog ends the save silently, without a toast.
    if (!target)
        co_return;
    UI::showLoading();
    const bool ok = copyAtomically(path, *target);
    UI::hideLoading();
    if (ok) {
        UI::toast(lg(QStringLiteral("Save succeeded")));
    } else {
        qWarning().noquote() << "=================保存文件败2" << *target;
        UI::toast(lg(QStringLiteral("Save failed")));
    }
}
