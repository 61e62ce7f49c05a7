#include "account/me/me_moments.h"

MeMoments &MeMoments::instance()
{
    static MeMoments moments;
    return moments;
}

MomentIndication MeMoments::indication(const MomentUnreadState &state)
{
    MomentIndication out;
    if (state.unreadCount >= 1) {
        out.kind = MomentIndication::Kind::count;
        out.countText
            = state.unreadCount < 100 ? QString::number(state.unreadCount) : QStringLiteral("99+");
        return out;
    }
    if (!state.friendFeedNew)
        return out;
    out.kind = MomentIndication::Kind::dot;
    const QVariantMap &a = state.latestAuthor;
    const QString idKey = a.contains(QStringLiteral("userDataId")) ? QStringLiteral("userDataId")
                                                                   : QStringLiteral("user_data_id");
    const auto text = [&a](const QString &key) {
        const QVariant v = a.value(key);
        return v.isNull() ? QString() : v.toString();
    };
    out.author = { { QStringLiteral("userDataId"), text(idKey) },
        { QStringLiteral("name"), text(QStringLiteral("name")) },
        { QStringLiteral("avatar"), text(QStringLiteral("avatar")) } };
    out.showAuthor = !a.isEmpty()
        && (!text(idKey).isEmpty() || !text(QStringLiteral("name")).isEmpty()
            || !text(QStringLiteral("avatar")).isEmpty());
    return out;
}
