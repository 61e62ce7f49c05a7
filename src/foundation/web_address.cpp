/*
 * Recognises web addresses by prefix alone and probes them with a HEAD request, reporting failures
 * as false.
 */
#include "foundation/web_address.h"

#include "foundation/my_http_overrides.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QCoro/QCoroNetworkReply>

namespace {
constexpr int kHeadTimeoutMs = 15000;
} // namespace

bool WebAddress::isWeb(const QString &text)
{
    const QString t = text.toLower();
    return t.startsWith(QLatin1String("https://")) || t.startsWith(QLatin1String("http://"));
}

QCoro::Task<bool> WebAddress::fileExists(const QString &url)
{
    // Only web addresses are asked; a path or another scheme never leaves as a request.
    if (!isWeb(url))
        co_return false;
    try {
        static QNetworkAccessManager *nam = MyHttpOverrides::createHttpClient();
        QNetworkRequest request { QUrl(url) };
        request.setTransferTimeout(kHeadTimeoutMs);
        QNetworkReply *reply = nam->head(request);
        co_await reply;
        // Without an HTTP answer, as after a timeout, the attribute is invalid and toInt() gives
        // 0, so the result is false.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The caller owns the reply; it is released only after the status has been read.
        reply->deleteLater();
        co_return status == 200;
    } catch (...) {
        co_return false;
    }
}
