// What a moment card does against the service, shared by the feed and the detail page. Each asks
// what it must ask, tells the user of a failure, and answers whether the service took it; the
// page then reloads what it shows. `alive` is the page's: once it is gone, nothing more is sent.
#pragma once

#include "moments/card/moment_card_layout.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace MomentActions {

QCoro::Task<bool> toggleLike(QVariant momentId);
// The composer's text as a comment on the moment, or as a reply to `target`.
QCoro::Task<bool> comment(
    QVariant momentId, std::optional<QVariantMap> target, std::shared_ptr<bool> alive);
// After the user agrees.
QCoro::Task<bool> deleteComment(QVariantMap comment, std::shared_ptr<bool> alive);
// After the user agrees; says "Deleted".
QCoro::Task<bool> deleteMoment(QVariant momentId, std::shared_ptr<bool> alive);

// What a tap on a card does where its page has the say; an unset one does nothing.
struct TapHandlers {
    std::function<QCoro::Task<>()> openBody;
    std::function<QCoro::Task<>()> like;
    // A comment on the moment, or a reply to the comment given.
    std::function<QCoro::Task<>(std::optional<QVariantMap> target)> comment;
    std::function<QCoro::Task<>()> remove;
    std::function<QCoro::Task<>(QVariantMap comment)> deleteComment;
};
// A tap on the card of `moment`: the author's profile, the pictures and the video open here; the
// rest goes to the page's handlers.
QCoro::Task<> onTapped(QVariantMap moment, MomentCardLayout::Hit hit, TapHandlers handlers);

} // namespace MomentActions
