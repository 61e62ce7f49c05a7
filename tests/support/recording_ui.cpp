/*
 * Takes the place of the real UI backend: what the application asks to show is appended to public
 * lists, and the test's press, choose and cancel calls act on the newest open entry. Dialogs
 * answer through stored callbacks, while sheets and popups are coroutines that stay suspended
 * until a closing signal resumes them. Closing clears an entry's open flag and leaves it in its
 * list, so indexes stay valid and a test can still check what was shown.
 */
#include "recording_ui.h"

#include <QCoro/QCoroSignal>
#include <QTest>
#include <QWidget>

RecordingUi::RecordingUi()
{
    UI::install(this);
}

RecordingUi::~RecordingUi()
{
    // Another backend may have been installed since; that one is left in place.
    if (&UI::backend() == this)
        UI::install(nullptr);
}

QList<RecordingUi::Dialog> RecordingUi::openDialogs() const
{
    QList<Dialog> out;
    for (const auto &d : dialogs)
        if (d.open)
            out.append(d);
    return out;
}

RecordingUi::Dialog *RecordingUi::topDialog()
{
    for (qsizetype i = dialogs.size() - 1; i >= 0; --i)
        if (dialogs[i].open)
            return &dialogs[i];
    // qFail records the failure but does not leave the function, so callers have to check for the
    // null pointer.
    QTest::qFail("no dialog is open", __FILE__, __LINE__);
    return nullptr;
}

void RecordingUi::closeDialogAt(qsizetype index)
{
    if (!dialogs[index].open)
        return;
    // Cleared before onClosed runs, so a callback that closes dialogs again skips this one and
    // onClosed is not repeated.
    dialogs[index].open = false;
    if (dialogs[index].options.onClosed)
        dialogs[index].options.onClosed();
}

void RecordingUi::pressConfirm()
{
    Dialog *d = topDialog();
    if (!d)
        return;
    // The index and a copy of the callback are taken first because a callback may open another
    // dialog, and growing the list can leave d dangling. Closing comes before the callback, so a
    // dialog opened by onConfirm stays open. Without backOnConfirm the dialog remains open after
    // the press.
    const qsizetype index = d - dialogs.data();
    const auto callback = d->onConfirm;
    if (d->options.backOnConfirm)
        closeDialogAt(index);
    if (callback)
        callback();
}

void RecordingUi::pressCancel()
{
    Dialog *d = topDialog();
    if (!d)
        return;
    if (!d->options.showCancel) {
        QTest::qFail("the dialog has no cancel button", __FILE__, __LINE__);
        return;
    }
    const qsizetype index = d - dialogs.data();
    const auto callback = d->options.onCancel;
    closeDialogAt(index);
    if (callback)
        callback();
}

void RecordingUi::confirm(
    const QString &message, std::function<void()> onConfirm, const ConfirmOptions &options)
{
    dialogs.append(Dialog { m_nextId++, message, options, std::move(onConfirm), true });
}

void RecordingUi::closeDialogs(const QString &tag)
{
    // The size is read again on each pass, so a dialog with the same tag that an onClosed callback
    // opens is closed in this loop too.
    for (qsizetype i = 0; i < dialogs.size(); ++i) {
        if (dialogs[i].options.tag == tag)
            closeDialogAt(i);
    }
}

void RecordingUi::closeDialog()
{
    // Having no open dialog is accepted here, unlike in topDialog, since this is called by the
    // application and not by the test.
    for (qsizetype i = dialogs.size() - 1; i >= 0; --i) {
        if (dialogs[i].open) {
            closeDialogAt(i);
            return;
        }
    }
}

QCoro::Task<> RecordingUi::showActionSheet(QList<ActionSheetItem> items, QString title)
{
    const int id = m_nextId++;
    sheets.append(Sheet { id, title, items, true });
    while (true) {
        // The signal is shared by the sheets: if sheets 3 and 4 are waiting and 4 closes, the task
        // of 3 sees a foreign id and waits again.
        const int closed = co_await qCoro(this, &RecordingUi::sheetClosed);
        if (closed == id)
            co_return;
    }
}

void RecordingUi::chooseSheetItem(int index)
{
    for (qsizetype i = sheets.size() - 1; i >= 0; --i) {
        if (!sheets[i].open)
            continue;
        // An index out of range yields a default item without an action, so the sheet just closes.
        // The action and id are copied because the action may show another sheet and move the
        // list's storage.
        const auto action = sheets[i].items.value(index).action;
        const int id = sheets[i].id;
        if (action)
            action();
        sheets[i].open = false;
        emit sheetClosed(id);
        return;
    }
    QTest::qFail("no sheet is open", __FILE__, __LINE__);
}

void RecordingUi::cancelSheet()
{
    for (qsizetype i = sheets.size() - 1; i >= 0; --i) {
        if (sheets[i].open) {
            sheets[i].open = false;
            emit sheetClosed(sheets[i].id);
            return;
        }
    }
    QTest::qFail("no sheet is open", __FILE__, __LINE__);
}

// Each popup waits on its own closer: waiting again on the shared signal from inside its emission
// (another popup closing) would free the awaiter that is being run.
QCoro::Task<QVariant> RecordingUi::fullScreenPopup(QWidget *view, bool fromBottom)
{
    popups.append(Popup { view, true, fromBottom, false, true });
    // This copy keeps the closer alive while the task is suspended, whatever happens to the popups
    // list meanwhile.
    const std::shared_ptr<PopupCloser> closer = popups.last().closer;
    const QVariant result = co_await qCoro(closer.get(), &PopupCloser::closed);
    co_return result;
}

QCoro::Task<> RecordingUi::widgetPopup(QWidget *view, bool barrierDismissible)
{
    popups.append(Popup { view, false, false, barrierDismissible, true });
    const std::shared_ptr<PopupCloser> closer = popups.last().closer;
    co_await qCoro(closer.get(), &PopupCloser::closed);
}

void RecordingUi::showCupertinoActionSheet(QList<QWidget *> actions, QWidget *cancel)
{
    cupertinoSheets.append({ actions, cancel });
}

void RecordingUi::closePopup(QWidget *view, const QVariant &result)
{
    for (auto &p : popups) {
        if (p.view == view && p.open) {
            p.open = false;
            // Held locally because code resumed by the signals may add popups and invalidate p.
            // The view is deleted later, from the event loop, so that code can still read from it.
            const std::shared_ptr<PopupCloser> closer = p.closer;
            emit popupClosed(view, result);
            emit closer->closed(result);
            view->deleteLater();
            return;
        }
    }
}

void RecordingUi::toast(const QString &text)
{
    toasts.append(text);
}

void RecordingUi::showLoading(const QString &status)
{
    loadingShown.append(status);
    loadingVisible = true;
    loadingCancel = {};
}

void RecordingUi::showCancellableLoading(const QString &status, std::function<void()> onCancel)
{
    // Has to come before the assignment, because showLoading clears any cancel action.
    showLoading(status);
    loadingCancel = std::move(onCancel);
}

void RecordingUi::hideLoading()
{
    loadingVisible = false;
    loadingCancel = {};
}

void RecordingUi::pressLoadingCancel()
{
    if (!loadingVisible || !loadingCancel) {
        QTest::qFail("the loading overlay offers no Cancel", __FILE__, __LINE__);
        return;
    }
    // Moved out first since hideLoading clears the member. Hiding before the call lets the action
    // show a new overlay that stays visible.
    const std::function<void()> cancel = std::exchange(loadingCancel, {});
    hideLoading();
    cancel();
}
