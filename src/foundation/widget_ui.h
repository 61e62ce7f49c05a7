// The real UI backend: dialogs, sheets, popups, toasts and the loading overlay as frameless child
// widgets laid over the main window.
#pragma once

#include "foundation/ui.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;
class UiLayer;
class ArcSpinner;

class WidgetUi : public QObject, public UiBackend {
    Q_OBJECT
public:
    // Shows everything over `window` and installs itself as the UI backend until destroyed.
    explicit WidgetUi(QWidget *window);
    ~WidgetUi() override;

    // How long a toast stays and how long a full-screen popup slides; tests shorten them.
    static inline int toastDurationMs = 2000;
    static inline int popupSlideMs = 250;

    // Dialog width, in design units.
    static constexpr qreal dialogWidth = 540;
    // The box of a full-screen popup on the desktop, in design units.
    static constexpr qreal popupWidth = 750;
    static constexpr qreal popupHeight = 1200;
    static constexpr qreal popupRadius = 10;

    QWidget *window() const { return m_window; }

    void confirm(const QString &message, std::function<void()> onConfirm,
        const ConfirmOptions &options) override;
    void closeDialog() override;
    void closeDialogs(const QString &tag) override;
    QCoro::Task<> showActionSheet(QList<ActionSheetItem> items, QString title) override;
    QCoro::Task<QVariant> fullScreenPopup(QWidget *view, bool fromBottom) override;
    QCoro::Task<> widgetPopup(QWidget *view, bool barrierDismissible) override;
    void showCupertinoActionSheet(QList<QWidget *> actions, QWidget *cancel) override;
    void closePopup(QWidget *view, const QVariant &result) override;
    void toast(const QString &text) override;
    void showLoading(const QString &status) override;
    void showCancellableLoading(const QString &status, std::function<void()> onCancel) override;
    void hideLoading() override;

signals:
    // A dialog, sheet or popup layer went away (by any path), with its result.
    void layerClosed(QObject *layer, QVariant result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UiLayer *addLayer(const QString &name, const QColor &barrier);
    // Escape pressed in this window: the top layer that takes it does; false when none does.
    bool escapeTopLayer(QObject *receiver);
    // Completes when `layer` has closed, with its result.
    QCoro::Task<QVariant> closing(UiLayer *layer);
    void restack();
    void showLoadingLayer(const QString &status, std::function<void()> onCancel);

    QPointer<QWidget> m_window;
    QList<QPointer<UiLayer>> m_dialogs;
    QList<QPointer<UiLayer>> m_popups;
    QPointer<QLabel> m_toast;
    QTimer *m_toastTimer = nullptr;
    QPointer<UiLayer> m_loading;
    QPointer<QLabel> m_loadingText;
    QPointer<QPushButton> m_loadingCancel;
    std::function<void()> m_onLoadingCancel;
    QPointer<ArcSpinner> m_spinner;
};
