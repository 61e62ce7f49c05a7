/*
 * Shows failed calls to the user and hands control back to the rest of the program. Toasts go
 * straight to the UI; a server dialog first has its JSON options decoded, and its buttons then run
 * the navigation hooks; a 401 awaits the session hook. These paths share one State, which keeps
 * the hooks and the texts of the dialogs now open.
 */
#include "foundation/request_feedback.h"

#include "foundation/lg.h"
#include "foundation/ui.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <optional>

namespace {

struct State {
    QSet<QString> openServerDialogs;
    RequestHooks hooks;
};

State &state()
{
    static State s;
    return s;
}

void popPane()
{
    if (state().hooks.popPane)
        state().hooks.popPane();
}

void replaceRoute(const QString &route)
{
    if (state().hooks.replaceRoute)
        state().hooks.replaceRoute(route);
}

// Anything but a string holding a JSON object gives an empty map, so a dialog with unreadable
// options still opens, with default labels and actions.
QVariantMap dialogOptions(const QVariant &data)
{
    if (data.metaType().id() != QMetaType::QString)
        return {};
    QJsonParseError err;
    const auto doc = QJsonDocument::fromJson(data.toString().toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object().toVariantMap();
}

// A JSON null counts as absent, so the caller's default stays; an empty string counts as present.
std::optional<QString> option(const QVariantMap &options, const QString &key)
{
    const auto it = options.constFind(key);
    if (it == options.cend() || it->isNull())
        return std::nullopt;
    return it->toString();
}

void showServerDialog(const QString &kind, const QString &text, const QVariantMap &options)
{
    // The text alone is the key: a confirm with the text of an open alert is dropped too, along
    // with its actions.
    if (state().openServerDialogs.contains(text))
        return;
    state().openServerDialogs.insert(text);

    ConfirmOptions o;
    // Without this removal the text would stay marked as open and could not be shown again.
    o.onClosed = [text] { state().openServerDialogs.remove(text); };
    if (kind == QLatin1String("alert")) {
        if (auto b = option(options, QStringLiteral("buttonText")))
            o.confirmText = lg(*b);
        o.showCancel = false;
        const QString action = option(options, QStringLiteral("action")).value_or(QString());
        UI::confirm(
            text,
            [action] {
                if (action.isEmpty() || action == QLatin1String("back"))
                    popPane();
                else
                    replaceRoute(action);
            },
            o);
        return;
    }
    if (auto c = option(options, QStringLiteral("confirmText")))
        o.confirmText = lg(*c);
    if (auto c = option(options, QStringLiteral("cancelText")))
        o.cancelText = lg(*c);
    const QString onConfirm = option(options, QStringLiteral("onConfirm")).value_or(QString());
    const QString onCancel = option(options, QStringLiteral("onCancel")).value_or(QString());
    o.onCancel = [onCancel] {
        // A cancel without an action goes back, while a confirm without one does nothing. With
        // only {"onConfirm":"/a"}, confirming opens /a and cancelling pops the pane.
        if (onCancel.isEmpty() || onCancel == QLatin1String("back"))
            popPane();
        else
            replaceRoute(onCancel);
    };
    UI::confirm(
        text,
        [onConfirm] {
            if (onConfirm == QLatin1String("back"))
                popPane();
            else if (!onConfirm.isEmpty())
                replaceRoute(onConfirm);
        },
        o);
}

} // namespace

RequestHooks &RequestFeedback::hooks()
{
    return state().hooks;
}

void RequestFeedback::toast(const QString &text)
{
    UI::toast(text);
}

void RequestFeedback::serverDialog(const QString &kind, const QString &text, const QVariant &data)
{
    showServerDialog(kind, text, dialogOptions(data));
}

QCoro::Task<> RequestFeedback::endSession()
{
    if (!state().hooks.sessionEndedBy401)
        co_return;
    try {
        co_await state().hooks.sessionEndedBy401();
    } catch (const std::exception &e) {
        // A failed session end is only logged, so the awaiting request can still finish.
        qWarning().noquote() << "[request] ending the session failed:" << e.what();
    }
}

void RequestFeedback::resetForTest()
{
    // The hooks are dropped as well, so a test has to set them again.
    state() = State {};
}
