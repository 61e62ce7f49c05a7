/*
 * Decides whether a moment belongs to the viewer and filters its media down to web addresses.
 * Ownership compares the viewer's id from the global user info with the author id found in the
 * record. Image and video lookups share isWebMediaAddress and return trimmed text, because that
 * check also ignores surrounding spaces.
 */
#include "moments/api/moment_helpers.h"

#include "foundation/api_value_parse.h"
#include "foundation/global.h"

#include <QUrl>
#include <initializer_list>

std::optional<QString> viewerMomentUserDataId()
{
    return apiFirstPresentText(
        Global::userInfo().value(), { "userDataId", "user_data_id", "user_id", "id" });
}

bool isMyMoment(const QVariantMap &moment)
{
    // The plain `id` key is accepted only inside `user`, never on the moment itself.
    auto author = apiFirstPresentText(moment, { "user_id", "userDataId", "user_data_id" });
    if (!author) {
        if (const auto user = apiStringKeyedMap(moment.value(QStringLiteral("user"))))
            author = apiFirstPresentText(*user, { "user_id", "userDataId", "user_data_id", "id" });
    }
    const auto viewer = viewerMomentUserDataId();
    return viewer && author && !author->isEmpty() && *viewer == *author;
}

bool isWebMediaAddress(const QString &value)
{
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

QStringList momentImageUrls(const QVariantMap &moment)
{
    const QVariant images = moment.value(QStringLiteral("images"));
    if (images.typeId() != QMetaType::QVariantList && images.typeId() != QMetaType::QStringList)
        return {};
    QStringList out;
    for (const QVariant &v : images.toList()) {
        // Rejected entries are dropped, so positions in the result can differ from those in
        // `images`.
        if (v.typeId() == QMetaType::QString && isWebMediaAddress(v.toString()))
            out.append(v.toString().trimmed());
    }
    return out;
}

QString momentVideoUrl(const QVariantMap &moment)
{
    const QVariant video = moment.value(QStringLiteral("video"));
    if (video.typeId() != QMetaType::QString || !isWebMediaAddress(video.toString()))
        return {};
    return video.toString().trimmed();
}
