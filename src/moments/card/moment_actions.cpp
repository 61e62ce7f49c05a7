/*
 * Runs a card's actions as coroutines and routes taps to them or to the page's handlers. The
 * actions that carry an integer id go through run, which refuses a bad id, and then send, which
 * turns a refused answer or an exception into a toast and false; deletions put askThenDelete
 * before that. A comment has its own form and goes straight to send. Where an action waits for the
 * user first, it checks `alive` before it sends.
 */
#include "moments/card/moment_actions.h"

#include "foundation/api/moment_api.h"
#include "foundation/app_router.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"
#include "moments/api/moment_interaction_api.h"
#include "moments/card/moment_dialogs.h"
#include "moments/card/moment_media.h"
#include "moments/card/moment_record.h"
#include "moments/composer/moment_comment_composer.h"

namespace {

// Sends with `call`; a failure, the service's or the request's, tells the user `failure`.
QCoro::Task<bool> send(std::function<QCoro::Task<ResponseMap>()> call, QString failure)
{
    try {
        QCoro::Task<ResponseMap> answer = call();
        const ResponseMap res = co_await answer;
        // The throw lands in the catch below, so a refusal by the service and a failed request end
        // in the same toast and the same false.
        if (!momentFeedApiSuccess(res.map))
            throw RequestError(failure);
    } catch (...) {
        UI::toast(failure);
        co_return false;
    }
    co_return true;
}

// Moment and comment ids travel as integers; anything else fails with `failure` unsent.
QCoro::Task<bool> run(
    std::optional<qint64> id, std::function<QCoro::Task<ResponseMap>(qint64)> call, QString failure)
{
    if (!id) {
        UI::toast(failure);
        co_return false;
    }
    // The id is captured by value and the lambda is handed over to send, so the call does not
    // depend on locals of this frame.
    QCoro::Task<bool> sent = send([call, id = *id] { return call(id); }, failure);
    co_return co_await sent;
}

// Deletes `id` with `call` once the user said yes to `question` and the page is still there.
QCoro::Task<bool> askThenDelete(QString title, QString question, QVariant id,
    std::function<QCoro::Task<ResponseMap>(qint64)> call, std::shared_ptr<bool> alive)
{
    const bool yes = co_await MomentDialogs::askDelete(title, question);
    // The page can close while the question is open, so `alive` is read after the wait; reading it
    // before would prove nothing. A "no" and a closed page both end silently, without a toast.
    if (!yes || !*alive)
        co_return false;
    QCoro::Task<bool> done
        = run(MomentRecord::integerId(id), std::move(call), lg(QStringLiteral("Delete failed")));
    co_return co_await done;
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
    // A cancelled composer gives no text and an empty one is not sent; neither counts as a
    // failure, so nothing is said. `alive` is checked here because the composer may outlast the
    // page.
    if (!*alive || !text || text->isEmpty())
        co_return false;
    // A comment on the moment itself is sent with 0 as the comment replied to. A target without a
    // usable `id` also leaves 0, so such a reply goes out as a plain comment.
    QVariant replyTo = 0;
    if (target) {
        const QVariant id = target->value(QStringLiteral("id"));
        if (id.isValid() && !id.isNull())
            replyTo = id;
    }
    const Form form {
        { QStringLiteral("moment_id"), momentId },
        { QStringLiteral("reply_comment_id"), replyTo },
        { QStringLiteral("content"), *text },
    };
    // The lambda holds its own copy of the form, and send keeps the lambda in its frame while the
    // request runs.
    QCoro::Task<bool> sent = send(
        [form] { return MomentApi::commentMoment(form); }, lg(QStringLiteral("Send failed")));
    co_return co_await sent;
}

QCoro::Task<bool> MomentActions::deleteComment(QVariantMap comment, std::shared_ptr<bool> alive)
{
    QCoro::Task<bool> done = askThenDelete(lg(QStringLiteral("Delete comment")),
        lg(QStringLiteral("Delete this comment?")), comment.value(QStringLiteral("id")),
        &MomentApi::deleteMomentComment, std::move(alive));
    co_return co_await done;
}

QCoro::Task<bool> MomentActions::deleteMoment(QVariant momentId, std::shared_ptr<bool> alive)
{
    QCoro::Task<bool> done
        = askThenDelete(lg(QStringLiteral("Delete")), lg(QStringLiteral("Delete this moment?")),
            std::move(momentId), &MomentApi::deleteMoment, std::move(alive));
    // The failure toast has already been shown by run or send, and a refused question needs none,
    // so only success speaks here.
    if (!co_await done)
        co_return false;
    UI::toast(lg(QStringLiteral("Deleted")));
    co_return true;
}

// The moment and the handlers come by value, so they stay valid across each wait even if the page
// rebuilds its records meanwhile.
QCoro::Task<> MomentActions::onTapped(
    QVariantMap moment, MomentCardLayout::Hit hit, TapHandlers handlers)
{
    using P = MomentCardLayout::Part;
    // The index refers to the comments in the order the layout laid them. One out of range, such
    // as -1, gives an empty map rather than a crash.
    const auto commentAt = [&] { return MomentRecord::comments(moment).value(hit.index).toMap(); };
    switch (hit.part) {
    case P::head: {
        const QString id = MomentRecord::authorLinkId(moment);
        // An author without a link id leaves the tap without effect.
        if (!id.isEmpty()) {
            const QString route = MomentRecord::routeWith(
                QStringLiteral("/pages/info"), QStringLiteral("user_id"), id);
            co_await AppRouter::navigateTo(route);
        }
        break;
    }
    case P::body:
        if (handlers.openBody)
            co_await handlers.openBody();
        break;
    case P::image:
        co_await MomentMedia::openImage(moment, hit.index);
        break;
    case P::video:
        MomentMedia::playVideo(MomentRecord::mediaUrl(MomentRecord::videoOf(moment)));
        break;
    case P::like:
        if (handlers.like)
            co_await handlers.like();
        break;
    case P::comment:
        if (handlers.comment)
            co_await handlers.comment(std::nullopt);
        break;
    case P::remove:
        if (handlers.remove)
            co_await handlers.remove();
        break;
    case P::commentLine:
        if (handlers.comment)
            co_await handlers.comment(commentAt());
        break;
    case P::commentDelete:
        if (handlers.deleteComment)
            co_await handlers.deleteComment(commentAt());
        break;
    // The fold state is not held here, so a tap on the toggle does nothing in this function.
    case P::toggle:
    case P::none:
        break;
    }
}
