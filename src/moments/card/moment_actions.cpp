#include "moments/card/moment_actions.h"

#include "foundation/api/moment_api.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"
#include "moments/api/moment_interaction_api.h"
#include "moments/card/moment_dialogs.h"
#include "moments/card/moment_record.h"
#include "moments/composer/moment_comment_composer.h"

namespace {

// Moment and comment ids travel as integers; anything else fails with `failure` unsent.
QCoro::Task<bool> run(
    std::optional<qint64> id, std::function<QCoro::Task<ResponseMap>(qint64)> call, QString failure)
{
    try {
        if (!id)
            throw RequestError(failure);
        QCoro::Task<ResponseMap> answer = call(*id);
        const ResponseMap res = co_await answer;
        if (!momentFeedApiSuccess(res.map))
            throw RequestError(failure);
    } catch (...) {
        UI::toast(failure);
        co_return false;
    }
    co_return true;
}

} // namespace

QCoro::Task<bool> MomentActions::toggleLike(QVariant momentId)
{
    QCoro::Task<bool> done = run(MomentRecord::integerId(momentId), &MomentApi::toggleMomentLike,
        lg(QStringLiteral("Operation failed")));
    co_return co_await done;
}

QCoro::Task<bool> MomentActions::comment(
    QVariant momentId, std::optional<QVariantMap> target, std::shared_ptr<bool> alive)
{
    const QString hint
        = lg(target ? QStringLiteral("Enter reply") : QStringLiteral("Enter comment"));
    const std::optional<QString> text = co_await showMomentCommentComposer(hint);
    if (!*alive || !text || text->isEmpty())
        co_return false;
    QVariant replyTo = 0;
    if (target) {
        const QVariant id = target->value(QStringLiteral("id"));
        if (id.isValid() && !id.isNull())
            replyTo = id;
    }
    const QString failure = lg(QStringLiteral("Send failed"));
    try {
        const Form form {
            { QStringLiteral("moment_id"), momentId },
            { QStringLiteral("reply_comment_id"), replyTo },
            { QStringLiteral("content"), *text },
        };
        QCoro::Task<ResponseMap> answer = MomentApi::commentMoment(form);
        const ResponseMap res = co_await answer;
        if (!momentFeedApiSuccess(res.map))
            throw RequestError(failure);
    } catch (...) {
        UI::toast(failure);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> MomentActions::deleteComment(QVariantMap comment, std::shared_ptr<bool> alive)
{
    const bool yes = co_await MomentDialogs::askDelete(
        lg(QStringLiteral("Delete comment")), lg(QStringLiteral("Delete this comment?")));
    if (!yes || !*alive)
        co_return false;
    QCoro::Task<bool> done = run(MomentRecord::integerId(comment.value(QStringLiteral("id"))),
        &MomentApi::deleteMomentComment, lg(QStringLiteral("Delete failed")));
    co_return co_await done;
}

QCoro::Task<bool> MomentActions::deleteMoment(QVariant momentId, std::shared_ptr<bool> alive)
{
    const bool yes = co_await MomentDialogs::askDelete(
        lg(QStringLiteral("Delete")), lg(QStringLiteral("Delete this moment?")));
    if (!yes || !*alive)
        co_return false;
    QCoro::Task<bool> done = run(MomentRecord::integerId(momentId), &MomentApi::deleteMoment,
        lg(QStringLiteral("Delete failed")));
    if (!co_await done)
        co_return false;
    UI::toast(lg(QStringLiteral("Deleted")));
    co_return true;
}
