#include "chat/media/media_download.h"

#include "chat/media/media_content.h"
#include "chat/media/media_message_writer.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>

namespace {
QSet<QString> &running()
{
    static QSet<QString> r;
    return r;
}
} // namespace

bool MediaDownload::isRunning(const QString &uuid)
{
    return running().contains(uuid);
}

bool MediaDownload::isDownloading(const QVariantMap &content, const QString &uuid)
{
    return content.value(QStringLiteral("downloading")).toBool() && isRunning(uuid);
}

QCoro::Task<QString> MediaDownload::downloadFile(QString url, QVariantMap message, bool showError)
{
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    const QString target = MediaContent::downloadTarget(url);
    QVariantMap copy = MediaContent::decode(message);
    running().insert(uuid);
    if (!copy.isEmpty()) {
        copy.insert(QStringLiteral("downloading"), true);
        co_await MediaMessageWriter::writeAndWait(uuid, copy);
    }
    QString result;
    try {
        // Named, not a temporary of the co_await: the compiler mishandles those.
        ProgressCallback onProgress = [&copy, uuid](qint64 done, qint64 total) {
            if (copy.isEmpty())
                return;
            copy.insert(QStringLiteral("received"), done);
            copy.insert(QStringLiteral("total"), total);
            MediaMessageWriter::write(uuid, copy);
        };
        const HttpResponse response = co_await Request::download(url, target, onProgress);
        if (response.status < 200 || response.status >= 300 || !QFileInfo(target).isFile())
            throw std::runtime_error("status " + std::to_string(response.status));
        if (!copy.isEmpty()) {
            if (copy.value(QStringLiteral("file_url")).toString().isEmpty())
                copy.insert(QStringLiteral("file_url"), copy.value(QStringLiteral("file")));
            copy.insert(QStringLiteral("file"), target);
        }
        result = target;
    } catch (const std::exception &e) {
        QFile::remove(target);
        if (showError)
            UI::toast(lg(QStringLiteral("Download file failed")));
        qWarning().noquote() << "[media] ===========================message file download failed"
                             << e.what();
    }
    running().remove(uuid);
    if (!copy.isEmpty()) {
        copy.remove(QStringLiteral("downloading"));
        co_await MediaMessageWriter::writeAndWait(uuid, copy);
    }
    co_return result;
}

QCoro::Task<QString> MediaDownload::downloadVoice(QString url)
{
    if (Request::isDownloading(url))
        co_return QString();
    if (!co_await Global::isNetworkFileExists(url))
        co_return QString();
    if (Request::isDownloading(url))
        co_return QString();
    const QString target = MediaContent::voiceCachePath(url);
    if (QFileInfo(target).isFile() && QFileInfo(target).size() > 0)
        co_return target;
    qInfo().noquote() << "[media] ==============开始下载:" << url;
    try {
        const HttpResponse response = co_await Request::download(url, target);
        if (response.status < 200 || response.status >= 300 || !QFileInfo(target).isFile())
            throw std::runtime_error("status " + std::to_string(response.status));
    } catch (const std::exception &e) {
        QFile::remove(target);
        qWarning().noquote() << "[media] voice download failed:" << e.what();
        co_return QString();
    }
    qInfo().noquote() << "[media] ======================下载成功:" << target;
    co_return target;
}
