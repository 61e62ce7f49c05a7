// What a moment card does against the service, shared by the feed and the detail page. Each asks
// what it must ask, tells the user of a failure, and answers whether the service took it; the
// page then reloads what it shows. `alive` is the page's: once it is gone, nothing more is sent.
#pragma once

#include <QCoro/QCoroTask>
#include <QVariantMap>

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

} // namespace MomentActions
