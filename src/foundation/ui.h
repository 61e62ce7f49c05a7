// The one door to dialogs, sheets, popups, toasts and the loading overlay.
// Widgets install the real backend; tests install a recording one.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcorotask.h>

struct ConfirmOptions {
    QString title; // "" = lg("Tip")
    QPointer<QWidget> titleWidget; // shown as the title when given
    QPointer<QWidget> contentWidget; // body in place of the message
    QString confirmText; // "" = lg("Confirm")
    QString cancelText; // "" = lg("Cancel")
    std::optional<QColor> confirmTextColor;
    std::function<void()> onCancel;
    bool showCancel = true;
    bool backOnConfirm = true; // false: the dialog stays open after confirm
    std::function<void()> onClosed; // once, when the dialog goes away by any path
    QString tag; // non-empty: UI::closeDialogs(tag) takes the dialog away
};

struct ActionSheetItem {
    QString title;
    std::function<void()> action;
    std::optional<QColor> textColor; // the optional text style of the title
};

class UiBackend {
public:
    virtual ~UiBackend() = default;
    // Shows the dialog and returns at once; the answer comes through the callbacks.
    virtual void confirm(
        const QString &message, std::function<void()> onConfirm, const ConfirmOptions &options)
        = 0;
    // Closes the dialog on top (a confirm callback with backOnConfirm false uses it).
    virtual void closeDialog() = 0;
    // Closes every open dialog shown with this tag, wherever it is in the stack. Backends that
    // keep no dialogs close nothing.
    virtual void closeDialogs(const QString &tag);
    virtual QCoro::Task<> showActionSheet(QList<ActionSheetItem> items, QString title) = 0;
    // Completes with the popup's result when it closes.
    virtual QCoro::Task<QVariant> fullScreenPopup(QWidget *view, bool fromBottom) = 0;
    virtual QCoro::Task<> widgetPopup(QWidget *view, bool barrierDismissible) = 0;
    // An iOS-style sheet of ready-made action views over a cancel view; the views close it
    // themselves through closePopup. Backends that show nothing drop the views.
    virtual void showCupertinoActionSheet(QList<QWidget *> actions, QWidget *cancel);
    // Closes the popup that holds `view`, completing it with `result`.
    virtual void closePopup(QWidget *view, const QVariant &result) = 0;
    virtual void toast(const QString &text) = 0;
    virtual void showLoading(const QString &status) = 0;
    // The overlay with a Cancel button: a press hides the overlay, then calls onCancel. Backends
    // without a button show the plain overlay.
    virtual void showCancellableLoading(const QString &status, std::function<void()> onCancel);
    virtual void hideLoading() = 0;
};

class UI {
public:
    // Installs a backend (not owned); nullptr restores the silent default.
    static void install(UiBackend *backend);
    static UiBackend &backend();

    // Fills the default texts ("Tip", "Cancel", "Confirm", through lg) before the backend shows it.
    static void confirm(
        const QString &message, std::function<void()> onConfirm = {}, ConfirmOptions options = {});
    static void dialog(const QString &message, const QString &buttonText = {},
        std::function<void()> callback = {});
    static QCoro::Task<> showActionSheet(QList<ActionSheetItem> items, QString title = {});
    static QCoro::Task<QVariant> fullScreenPopup(QWidget *view, bool fromBottom = true);
    static QCoro::Task<> widgetPopup(QWidget *view, bool barrierDismissible = true);
    static void showCupertinoActionSheet(QList<QWidget *> actions, QWidget *cancel);
    static void closePopup(QWidget *view, const QVariant &result = {});
    static void closeDialog();
    static void closeDialogs(const QString &tag);

    static void toast(const QString &text);
    static void showLoading(const QString &status = {});
    static void showCancellableLoading(std::function<void()> onCancel, const QString &status = {});
    static void hideLoading();
};
