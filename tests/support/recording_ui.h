// A UI backend for tests: records what the user would have seen and lets the test press buttons.
#pragma once

#include "foundation/ui.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <memory>

// Tells the task of one popup that it closed.
class PopupCloser : public QObject {
    Q_OBJECT
signals:
    void closed(const QVariant &result);
};

class RecordingUi : public QObject, public UiBackend {
    Q_OBJECT
public:
    struct Dialog {
        int id = 0;
        QString message;
        ConfirmOptions options; // texts already resolved by UI::confirm
        std::function<void()> onConfirm;
        bool open = true;
    };
    struct Sheet {
        int id = 0;
        QString title;
        QList<ActionSheetItem> items;
        bool open = true;
    };
    struct Popup {
        QWidget *view = nullptr;
        bool fullScreen = false;
        bool fromBottom = true;
        bool barrierDismissible = true;
        bool open = true;
        std::shared_ptr<PopupCloser> closer = std::make_shared<PopupCloser>();
    };

    // Installs itself on construction and uninstalls on destruction.
    RecordingUi();
    ~RecordingUi() override;

    QStringList toasts;
    QList<Dialog> dialogs; // every dialog ever shown, in order
    QList<Sheet> sheets;
    QList<Popup> popups;
    // Action views and cancel view of each iOS-style sheet shown (owned by the test afterwards).
    QList<QPair<QList<QWidget *>, QWidget *>> cupertinoSheets;
    QStringList loadingShown; // status texts of showLoading
    bool loadingVisible = false;
    // The Cancel action of the overlay on show; empty when it offers none.
    std::function<void()> loadingCancel;

    QList<Dialog> openDialogs() const;
    // The open dialog on top; a test failure when none is open.
    Dialog *topDialog();
    // Presses a button of the open dialog on top, with the real closing rules.
    void pressConfirm();
    void pressCancel();
    // Chooses an entry (index) of the open sheet on top, or its Cancel entry. The sheet's task
    // completes on the next turn of the event loop.
    void chooseSheetItem(int index);
    void cancelSheet();
    // Presses the Cancel button of the loading overlay, as the real one does: hides it, then
    // calls its action. A test failure when the overlay offers none.
    void pressLoadingCancel();

    // UiBackend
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
    void sheetClosed(int id);
    void popupClosed(QWidget *view, QVariant result);

private:
    void closeDialogAt(qsizetype index);
    int m_nextId = 1;
};
