/*
 * Wraps two kinds of download as coroutines that give a local path or an empty string. A file
 * download keeps its message uuid in a set for as long as it runs, which isRunning and
 * isDownloading read; a voice download goes straight into the cache and is looked up by its
 * address in Request.
 */
#include "chat/media/media_download.h"

#include "chat/files/file_action.h"

#include "chat/media/media_content.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"

#include <QDebug>
#include <QFileInfo>
#include <QScopeGuard>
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
    running().insert(uuid);
    // The guard drops the uuid on every way out, an exception included, or the message would count
    // as running until the process ends.
    auto leave = qScopeGuard([uuid] { running().remove(uuid); });
    const std::optional<QString> path
        = co_await FileAction::downloadFile(url, std::move(message), showError);
    co_return path.value_or(QString());
}

QCoro::Task<QString> MediaDownload::downloadVoice(QString url)
{
    if (Request::isDownloading(url))
        co_return QString();
    if (!co_await Global::isNetworkFileExists(url))
        co_return QString();
    // Asked again because another call may have started the same download during the wait above.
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
        // A partial file must go, or the size check above would take it for a finished copy next
        // time.
        QFile::remove(target);
        qWarning().noquote() << "[media] voice download failed:" << e.what();
        co_return QString();
    }
    qInfo().noquote() << "[media] ======================下载成功:" << target;
    co_return target;
}
