/*
 * Forwards dialogs, sheets, popups, toasts and the loading overlay to the installed backend, which
 * is looked up at each call, so a newly installed one serves the next request. Before that a
 * silent backend completes awaited calls at once, letting callers run without a window.
 * UI::confirm fills in the default texts first, and UI::dialog goes through it, so backends
 * receive finished options. The UiBackend bodies here are fallbacks for backends that do not
 * override them.
 */
#include "foundation/ui.h"

#include "foundation/lg.h"
#include "platform/replaceable.h"

#include <QDebug>

namespace {
// Used before the window installs its backend (start-up, headless tools): logs and answers nothing.
class SilentUi final : public UiBackend {
public:
    // Neither onConfirm nor onCancel runs, since nobody answered; only onClosed reports the end.
    void confirm(const QString &, std::function<void()>, const ConfirmOptions &o) override
    {
        // Nothing is shown, so the dialog is closed at once.
        if (o.onClosed)
            o.onClosed();
    }
    void closeDialog() override { }
    QCoro::Task<> showActionSheet(QList<ActionSheetItem>, QString) override { co_return; }
    // The view is handed over with the call, so it is deleted here and the caller must not use it
    // afterwards. The invalid QVariant stands for a popup closed without a result.
    QCoro::Task<QVariant> fullScreenPopup(QWidget *view, bool) override
    {
        delete view;
        co_return QVariant();
    }
    QCoro::Task<> widgetPopup(QWidget *view, bool) override
    {
        delete view;
        co_return;
    }
    void closePopup(QWidget *, const QVariant &) override { }
    void toast(const QString &) override { }
    void showLoading(const QString &) override { }
    void hideLoading() override { }
};
} // namespace

void UI::install(UiBackend *backend)
{
    Replaceable<UiBackend>::install(backend);
}

UiBackend &UI::backend()
{
    static SilentUi silent;
    return Replaceable<UiBackend>::orDefault(silent);
}

void UI::confirm(const QString &message, std::function<void()> onConfirm, ConfirmOptions options)
{
    if (options.title.isEmpty())
        options.title = lg(QStringLiteral("Tip"));
    if (options.confirmText.isEmpty())
        options.confirmText = lg(QStringLiteral("Confirm"));
    // Without a cancel button, its text and callback are cleared, so a backend has nothing left to
    // show or call: cancelText "Later" arrives as "". `options` is a by-value copy, so the
    // caller's own is unchanged.
    if (!options.showCancel) {
        options.cancelText.clear();
        options.onCancel = nullptr;
    } else if (options.cancelText.isEmpty()) {
        options.cancelText = lg(QStringLiteral("Cancel"));
    }
    backend().confirm(message, std::move(onConfirm), options);
}

// An empty buttonText becomes the default "Confirm" in confirm(), and `callback` runs as its
// onConfirm.
void UI::dialog(const QString &message, const QString &buttonText, std::function<void()> callback)
{
    ConfirmOptions o;
    o.confirmText = buttonText;
    o.showCancel = false;
    confirm(message, std::move(callback), std::move(o));
}

QCoro::Task<> UI::showActionSheet(QList<ActionSheetItem> items, QString title)
{
    co_await backend().showActionSheet(std::move(items), std::move(title));
}

QCoro::Task<QVariant> UI::fullScreenPopup(QWidget *view, bool fromBottom)
{
    co_return co_await backend().fullScreenPopup(view, fromBottom);
}

QCoro::Task<> UI::widgetPopup(QWidget *view, bool barrierDismissible)
{
    co_await backend().widgetPopup(view, barrierDismissible);
}

// Takes ownership of the views as a showing backend would; a null `cancel` is harmless to delete.
void UiBackend::showCupertinoActionSheet(QList<QWidget *> actions, QWidget *cancel)
{
    qDeleteAll(actions);
    delete cancel;
}

void UiBackend::closeDialogs(const QString &) { }

// The plain overlay has no button, so the cancel callback is dropped and cannot run.
void UiBackend::showCancellableLoading(const QString &status, std::function<void()>)
{
    showLoading(status);
}

void UI::showCupertinoActionSheet(QList<QWidget *> actions, QWidget *cancel)
{
    backend().showCupertinoActionSheet(std::move(actions), cancel);
}

void UI::closePopup(QWidget *view, const QVariant &result)
{
    backend().closePopup(view, result);
}
void UI::closeDialog()
{
    backend().closeDialog();
}
void UI::closeDialogs(const QString &tag)
{
    // An empty tag is what dialogs without a tag carry, so passing it on could match all of those.
    if (!tag.isEmpty())
        backend().closeDialogs(tag);
}
void UI::toast(const QString &text)
{
    backend().toast(text);
}
void UI::showLoading(const QString &status)
{
    backend().showLoading(status);
}
void UI::showCancellableLoading(std::function<void()> onCancel, const QString &status)
{
    backend().showCancellableLoading(status, std::move(onCancel));
}
void UI::hideLoading()
{
    backend().hideLoading();
}
