/*
 * Lays dialogs, sheets, popups, toasts and a loading overlay over one window as child widgets.
 * Each layer fills the window, holds the input and places its own content; closing it emits a
 * signal once, which WidgetUi relays as layerClosed. The coroutine methods show a layer, then wait
 * for that relayed signal and resume from the event loop. The order is build the content, set the
 * placing function, relayout, show, raise, then restack so that loading and toast stay on top. An
 * event filter on the window relays out tracked layers on a resize and hands Escape to the top
 * layer.
 */
#include "foundation/widget_ui.h"

#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/arc_spinner.h"
#include "foundation/lg.h"
#include "foundation/rounded_box.h"
#include "foundation/units.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <coroutine>
#include <utility>

namespace {

// The property of a dialog layer that holds its ConfirmOptions::tag.
constexpr char kDialogTag[] = "uiDialogTag";
// Alpha runs from 0 to 255, so 138 is about 54% black and the 102 of the next barrier is 40%.
const QColor kDialogBarrier(0, 0, 0, 138);
const QColor kPopupBarrier(0, 0, 0, 102);
const QColor kLoadingMask(128, 128, 128, 77); // grey at 30%
const QColor kLoadingBox(0, 0, 0, 128); // black at 50%
const QColor kText(0xFF222222);
const QColor kDivider(0xFFE5E5E5);
const QColor kCancelRed(0xFFFF3B30);
// Texts sit on our own panels whatever style sheet the window carries.
const QString kTransparentText = QStringLiteral(
    "QLabel, QScrollArea, QScrollArea > QWidget > QWidget, #uiDialog, #uiActionSheet,"
    " #uiSheetGroup, #uiDialogMessage { background: transparent; }");

QFont pixelFont(int px, bool bold = false)
{
    QFont f;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Button texts come from the service too: "&" must show, not become a shortcut.
QString buttonText(const QString &text)
{
    // The doubling is done on a copy: "R&D" becomes "R&&D", which a button draws as "R&D".
    QString t = text;
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Plain text is fixed before the text is set, so that markup in a message shows as typed
    // instead of being guessed to be rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// A dialog's message as plain text, centred, selectable, as tall as its lines at `width`. A word
// wider than that (a long path, a file name) breaks anywhere rather than running out of the box;
// a text taller than `maxHeight` scrolls inside it.
QTextEdit *messageText(const QString &message, int width, int maxHeight, QWidget *parent)
{
    auto *text = new QTextEdit(parent);
    text->setObjectName(QStringLiteral("uiDialogMessage"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setFont(pixelFont(16));
    QPalette p = text->palette();
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Base, Qt::transparent);
    text->setPalette(p);
    text->viewport()->setAutoFillBackground(false);
    // Without the document margin the text wraps at the full `width`, and the height measured
    // below is that of the lines alone.
    text->document()->setDocumentMargin(0);
    QTextOption option = text->document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->document()->setDefaultTextOption(option);
    text->setPlainText(message);
    text->setFixedWidth(width);
    // The document has no final height until it has a width to wrap at, so this must come before
    // size() is read. The height is rounded up, so a fraction of a pixel never cuts the last line.
    text->document()->setTextWidth(width);
    const int height = qCeil(text->document()->size().height());
    if (height <= maxHeight) {
        // The widget is exactly as tall as its text here, so a scroll bar would only take width
        // from the lines and make them wrap anew.
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setFixedHeight(height);
    } else {
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        text->setFixedHeight(maxHeight);
    }
    return text;
}

QWidget *hLine(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedHeight(1);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, kDivider);
    w->setPalette(p);
    return w;
}

QWidget *vLine(QWidget *parent)
{
    QWidget *w = hLine(parent);
    // hLine() fixed both the minimum and maximum height at 1. This lifts the maximum, and the next
    // call drops the minimum back to 0, so the layout may stretch the line to the height of its
    // row.
    w->setFixedHeight(QWIDGETSIZE_MAX);
    w->setMinimumHeight(0);
    w->setFixedWidth(1);
    return w;
}

// A flat text button that lights up under the mouse and while pressed.
QPushButton *flatButton(const QString &text, int px, const QColor &color, QWidget *parent)
{
    auto *b = new QPushButton(buttonText(text), parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(pixelFont(px));
    // Colours go in as #AARRGGBB, which keeps their alpha in the style sheet. The theme's
    // highlight is read once, when the button is made, so a button already on screen keeps the
    // colour it was built with.
    b->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(color.name(QColor::HexArgb), QColor(0xFFF2F2F2).name(QColor::HexArgb),
                AppTheme::current().highlight.name(QColor::HexArgb)));
    return b;
}

} // namespace

// A layer over the whole window: paints its barrier, swallows input and places its content.
class UiLayer : public QWidget {
    Q_OBJECT
public:
    // The layer becomes a child of `window` and is deleted with it. It is created hidden if the
    // window is already showing, and the caller shows it once the content is in place.
    UiLayer(QWidget *window, const QColor &barrier)
        : QWidget(window)
        , m_barrier(barrier)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
    }

    // A layer deleted without close(), for instance along with its window, still reports an empty
    // result, so that whoever waits for it is released. The flag keeps this from being a second
    // report after close().
    ~UiLayer() override
    {
        if (!m_closed) {
            m_closed = true;
            emit closed(QVariant());
        }
    }

    // The widget that `place` positions and that a press is tested against to tell inside from
    // outside. The placing functions use it unchecked, so it must be set before relayout().
    QWidget *content = nullptr;
    // When true, a press outside `content` closes the layer with an empty result.
    bool dismissible = false;
    // Sizes and positions `content` within the layer; run by relayout(), so it must give a right
    // answer at any window size, however often it is called.
    std::function<void(UiLayer *)> place;
    // What Escape does while this is the top layer; unset: Escape passes it by.
    std::function<void()> onEscape;

    // Hides the layer, reports `result` once and deletes it later.
    void close(const QVariant &result = {})
    {
        // Later calls are ignored, so the first result stands: a button click followed by Escape
        // reports just the click.
        if (m_closed)
            return;
        m_closed = true;
        // Hiding comes before the signal, so the keyboard focus has already gone back when
        // listeners run and a layer they open can take it from there. Deletion is deferred because
        // close() is often called from a click on one of the layer's own buttons.
        hide();
        emit closed(result);
        deleteLater();
    }
    bool isClosed() const { return m_closed; }

    void relayout()
    {
        // The layer takes the window's size first, since `place` computes from the layer's width
        // and height.
        setGeometry(parentWidget()->rect());
        if (place)
            place(this);
    }

signals:
    void closed(QVariant result);

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_barrier.alpha() == 0)
            return;
        QPainter p(this);
        p.fillRect(rect(), m_barrier);
    }

    // While shown, the layer holds the keys: the page under it must not take what is typed
    // before a field of the layer is clicked. A field that focuses itself on show keeps them.
    void showEvent(QShowEvent *e) override
    {
        QWidget::showEvent(e);
        // Spontaneous events come from the window system, as when the window is restored. The
        // layer was up all along then, and m_keysBefore must not be overwritten.
        if (e->spontaneous())
            return;
        QWidget *focus = window()->focusWidget();
        if (focus && (focus == this || isAncestorOf(focus)))
            return;
        // May be null when nothing had the focus; hideEvent() then has nothing to give back.
        m_keysBefore = focus;
        setFocus(Qt::OtherFocusReason);
    }
    // Gone, it hands them back to where they were, unless they went elsewhere meanwhile.
    void hideEvent(QHideEvent *e) override
    {
        QWidget::hideEvent(e);
        if (e->spontaneous())
            return;
        QWidget *focus = window()->focusWidget();
        // The focus counts as still held when it is nowhere, on the layer or inside it. If it sits
        // elsewhere, someone moved it on purpose and it is left alone.
        const bool held = !focus || focus == this || isAncestorOf(focus);
        if (held && m_keysBefore && m_keysBefore->isVisible() && m_keysBefore->isEnabled())
            m_keysBefore->setFocus(Qt::OtherFocusReason);
    }
    // Tab goes round the layer's own widgets.
    bool focusNextPrevChild(bool next) override
    {
        // A hidden layer no longer traps the focus: Qt's own search is used, which can move it out
        // to the rest of the window.
        if (!isVisible())
            return QWidget::focusNextPrevChild(next);
        QWidget *from = window()->focusWidget();
        // With the focus outside the layer, the walk starts at the layer itself.
        if (!from || !isAncestorOf(from))
            from = this;
        // The focus chain is a ring through the whole window, so the walk skips widgets that are
        // not inside the layer. With two buttons, Tab on the second passes over the page's widgets
        // and comes round to the first.
        for (QWidget *w = from;;) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            // Back at the start, there is no other place to go. True is still returned, so that Qt
            // does not look for a target outside the layer.
            if (w == from || !w)
                return true;
            if (isAncestorOf(w) && w->isVisible() && w->isEnabled()
                && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Escape goes on to the window, whose filter hands it to the top layer.
        if (e->key() == Qt::Key_Escape)
            e->ignore();
        else
            e->accept();
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();
        // A press on an empty part of the content can travel up to the layer unhandled, so its
        // position is checked: only one outside the content's rectangle closes the layer.
        if (dismissible && (!content || !content->geometry().contains(e->position().toPoint())))
            close();
    }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void wheelEvent(QWheelEvent *e) override { e->accept(); }

private:
    QColor m_barrier;
    bool m_closed = false;
    // Where the keys were before the layer was shown. A QPointer, since that widget may be deleted
    // while the layer is up.
    QPointer<QWidget> m_keysBefore;
};

WidgetUi::WidgetUi(QWidget *window)
    : m_window(window)
{
    // The filter lets this object see the window's resizes and unhandled Escape presses without
    // the window's class knowing about layers.
    window->installEventFilter(this);
    // The overlay is made once and kept: its button follows a change of language.
    connect(&AppNotifier::instance(), &AppNotifier::changed, this, [this] {
        // Null until the overlay is first shown; the text is set on each show as well.
        if (m_loadingCancel)
            m_loadingCancel->setText(buttonText(lg(QStringLiteral("Cancel"))));
    });
    m_toastTimer = new QTimer(this);
    m_toastTimer->setSingleShot(true);
    connect(m_toastTimer, &QTimer::timeout, this, [this] {
        if (m_toast)
            m_toast->hide();
    });
    UI::install(this);
}

WidgetUi::~WidgetUi()
{
    // Another backend may have been installed since; that one must stay in place.
    if (&UI::backend() == this)
        UI::install(nullptr);
    // The window may have been destroyed first, in which case the QPointer is null.
    if (m_window)
        m_window->removeEventFilter(this);
}

bool WidgetUi::eventFilter(QObject *watched, QEvent *event)
{
    // Escape that no widget in the window took for itself (a viewer leaving full screen does)
    // reaches the window: the top layer takes it.
    if (watched == m_window && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && escapeTopLayer(watched))
        return true;
    // The resize is only observed: the event goes on to the window afterwards. Entries whose layer
    // has been deleted are null and skipped.
    if (watched == m_window && event->type() == QEvent::Resize) {
        for (auto *list : { &m_dialogs, &m_popups }) {
            for (const auto &l : *list)
                if (l)
                    l->relayout();
        }
        if (m_loading)
            m_loading->relayout();
        if (m_toast && m_toast->isVisible())
            m_toast->move((m_window->width() - m_toast->width()) / 2,
                (m_window->height() - m_toast->height()) / 2);
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// A bottom sheet: a column of rounded groups, 8 apart, at the foot of the window.
QVBoxLayout *newSheet(UiLayer *layer, const QString &name)
{
    auto *sheet = new QWidget(layer);
    sheet->setObjectName(name);
    sheet->setStyleSheet(kTransparentText);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    layer->content = sheet;
    layer->place = [](UiLayer *l) {
        // The sheet keeps 8 pixels free at each side and at the foot, up to a maximum width. In a
        // layer 400 by 800 that allows 384, a sheet 384 wide and 300 tall lands at x = 8, y = 492.
        const int w = qMin(l->width() - 16, ri(WidgetUi::popupWidth));
        // The width is fixed before adjustSize(), because the height of a wrapped title depends on
        // it.
        l->content->setFixedWidth(w);
        l->content->adjustSize();
        l->content->move((l->width() - w) / 2, l->height() - l->content->height() - 8);
    };
    return column;
}

// One rounded group of a sheet, appended to its column; its rows stack without gaps.
QVBoxLayout *addSheetGroup(QVBoxLayout *sheetColumn)
{
    // The group's parent is the sheet widget that owns the column. Callers get back the group's
    // inner layout, and reach the group itself through its parentWidget().
    auto *group = new RoundedBox(Qt::white, 12, false, sheetColumn->parentWidget());
    group->setObjectName(QStringLiteral("uiSheetGroup"));
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    sheetColumn->addWidget(group);
    return column;
}

} // namespace

bool WidgetUi::escapeTopLayer(QObject *receiver)
{
    auto *w = qobject_cast<QWidget *>(receiver);
    // Refuses when the window is gone or when the key was meant for another top-level window.
    if (!m_window || !w || w->window() != m_window->window())
        return false;
    // Raised layers come last among the window's children.
    const QObjectList &children = m_window->children();
    // Walked backwards, from the topmost child down. Layers that are closed but not yet deleted,
    // hidden, or without onEscape are passed over, so with the loading overlay up the key goes to
    // the layer beneath it.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto *layer = qobject_cast<UiLayer *>(*it);
        if (!layer || layer->isClosed() || !layer->isVisible() || !layer->onEscape)
            continue;
        layer->onEscape();
        return true;
    }
    return false;
}

UiLayer *WidgetUi::addLayer(const QString &name, const QColor &barrier)
{
    // The layer is not shown here. The caller still has to set its content and placing function,
    // and to show and raise it.
    auto *layer = new UiLayer(m_window, barrier);
    layer->setObjectName(name);
    // Relayed through this long-lived object: a layer dies with the window, and an awaiter
    // listening on the layer itself would then never resume.
    connect(layer, &UiLayer::closed, this,
        [this, layer](const QVariant &result) { emit layerClosed(layer, result); });
    return layer;
}

namespace {

// A button's action on a layer: nothing once the layer is closed; else the layer closes first
// (when `close`), so that an action opening a modal dialog leaves nothing standing behind it.
std::function<void()> onOpenLayer(
    QPointer<UiLayer> layer, std::function<void()> action, bool close = true)
{
    // The isClosed() test makes a second click harmless while the deletion is pending. With
    // `close` false the layer stays up and the action can run again on each click.
    return [layer, action = std::move(action), close] {
        if (!layer || layer->isClosed())
            return;
        if (close)
            layer->close();
        if (action)
            action();
    };
}

// Resumes when `key` closes. One connection per awaiter, dropped before resuming: awaiting the
// signal afresh after each close left a queued emission on a freed awaiter when two layers
// closed back to back (a dialog, then the page under it).
struct LayerClosedAwaiter {
    WidgetUi *ui;
    const QObject *key;
    QVariant result;
    QMetaObject::Connection connection;

    // It always suspends, so the connection is always made. The layer must still be open at that
    // point: a close that came earlier would not be noticed.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The awaiter lives in the suspended coroutine's frame, so `this` stays valid until the
        // resume. Signals of other layers are told apart by comparing with `key`.
        connection = QObject::connect(
            ui, &WidgetUi::layerClosed, ui, [this, handle](QObject *closed, const QVariant &value) {
                if (closed != key)
                    return;
                QObject::disconnect(connection);
                result = value;
                // Resumed from the event loop, not inside the emission.
                QMetaObject::invokeMethod(
                    ui, [handle] { handle.resume(); }, Qt::QueuedConnection);
            });
    }
    QVariant await_resume() { return std::move(result); }
};

} // namespace

QCoro::Task<QVariant> WidgetUi::closing(UiLayer *layer)
{
    // QCoro tasks start running when called, so the awaiter is listening before this function
    // returns to its caller.
    co_return co_await LayerClosedAwaiter { this, layer, {}, {} };
}

// New layers go on top; the loading overlay and the toast stay above them.
void WidgetUi::restack()
{
    // The toast is raised after the overlay, which puts it above both the overlay and the new
    // layer.
    if (m_loading && m_loading->isVisible())
        m_loading->raise();
    if (m_toast && m_toast->isVisible())
        m_toast->raise();
}

void WidgetUi::confirm(
    const QString &message, std::function<void()> onConfirm, const ConfirmOptions &options)
{
    if (!m_window) {
        // With no window there is no dialog and neither button action runs, but onClosed is still
        // called, so code that waits for the end of the dialog goes on.
        if (options.onClosed)
            options.onClosed();
        return;
    }
    UiLayer *layer = addLayer(QStringLiteral("uiDialogLayer"), kDialogBarrier);
    layer->setProperty(kDialogTag, options.tag);
    m_dialogs.append(layer);
    // Runs however the dialog goes away. onClosed is copied into the handler because `options` is
    // a reference that need not outlive this call. When a button closes the dialog, close() comes
    // first, so onClosed runs before onConfirm or onCancel.
    connect(layer, &UiLayer::closed, this, [this, layer, onClosed = options.onClosed] {
        m_dialogs.removeAll(layer);
        if (onClosed)
            onClosed();
    });

    auto *box = new RoundedBox(Qt::white, ri(24), false, layer);
    box->setObjectName(QStringLiteral("uiDialog"));
    box->setStyleSheet(kTransparentText);
    const int width = ri(dialogWidth);
    box->setFixedWidth(width);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *head = new QVBoxLayout;
    head->setContentsMargins(16, 20, 16, 18);
    head->setSpacing(8);
    // A given widget replaces the plain title, and contentWidget likewise replaces the message.
    // Both become children of the box and are deleted with the layer.
    if (options.titleWidget) {
        options.titleWidget->setParent(box);
        head->addWidget(options.titleWidget);
    } else {
        QLabel *title = plainLabel(options.title, pixelFont(17, true), kText, box);
        title->setObjectName(QStringLiteral("uiDialogTitle"));
        head->addWidget(title);
    }
    if (options.contentWidget) {
        options.contentWidget->setParent(box);
        head->addWidget(options.contentWidget);
    } else {
        // 32 is the left and right margin of 16 each. The height limit leaves 200 pixels of the
        // window for the rest: a window 800 high allows 600 of text, while one 240 high gets the
        // floor of 60 instead of 40.
        head->addWidget(messageText(message, width - 32, qMax(60, m_window->height() - 200), box));
    }
    column->addLayout(head);
    column->addWidget(hLine(box));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    const QPointer<UiLayer> guard(layer);
    QPushButton *cancel = nullptr;
    if (options.showCancel) {
        cancel = flatButton(options.cancelText, 17, QColor(0xFF666666), box);
        cancel->setObjectName(QStringLiteral("uiDialogCancel"));
        cancel->setFixedHeight(48);
        // The layer goes in as a guarded pointer, and Cancel always closes it, even when onCancel
        // is empty.
        connect(cancel, &QPushButton::clicked, this, onOpenLayer(guard, options.onCancel));
        buttons->addWidget(cancel);
        buttons->addWidget(vLine(box));
    }
    const QColor confirmColor = options.confirmTextColor.value_or(AppTheme::current().primary);
    QPushButton *ok = flatButton(options.confirmText, 17, confirmColor, box);
    ok->setObjectName(QStringLiteral("uiDialogConfirm"));
    ok->setFixedHeight(48);
    // With backOnConfirm false, onConfirm runs and the dialog stays open until something else
    // closes it.
    connect(ok, &QPushButton::clicked, this, onOpenLayer(guard, onConfirm, options.backOnConfirm));
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // As on any desktop dialog: Escape is Cancel, or the only button there is.
    layer->onEscape = [escape = QPointer<QPushButton>(cancel ? cancel : ok)] {
        // click() goes through the button's own handler, so Escape does just what the button does.
        // Without a Cancel button that means running onConfirm.
        if (escape)
            escape->click();
    };

    layer->content = box;
    layer->place = [](UiLayer *l) {
        l->content->adjustSize();
        l->content->move(
            (l->width() - l->content->width()) / 2, (l->height() - l->content->height()) / 2);
    };
    // Placed before it is shown, so that it does not first appear at a wrong size or position.
    layer->relayout();
    layer->show();
    layer->raise();
    restack();
}

void WidgetUi::closeDialog()
{
    while (!m_dialogs.isEmpty()) {
        // Entries that are null or already closed are dropped on the way, and at most one open
        // dialog, the newest, is closed per call.
        const QPointer<UiLayer> top = m_dialogs.takeLast();
        if (top && !top->isClosed()) {
            top->close();
            return;
        }
    }
}

void WidgetUi::closeDialogs(const QString &tag)
{
    // A copy is walked because close() makes the dialog's handler remove it from m_dialogs at
    // once. Tags must match exactly; dialogs with another tag stay open.
    const QList<QPointer<UiLayer>> open = m_dialogs;
    for (const QPointer<UiLayer> &layer : open) {
        if (layer && !layer->isClosed() && layer->property(kDialogTag).toString() == tag)
            layer->close();
    }
}

QCoro::Task<> WidgetUi::showActionSheet(QList<ActionSheetItem> items, QString title)
{
    if (!m_window)
        co_return;
    UiLayer *layer = addLayer(QStringLiteral("uiActionSheetLayer"), kPopupBarrier);
    layer->dismissible = true;
    const QPointer<UiLayer> guard(layer);

    QVBoxLayout *column = newSheet(layer, QStringLiteral("uiActionSheet"));
    QVBoxLayout *groupColumn = addSheetGroup(column);
    QWidget *group = groupColumn->parentWidget();
    if (!title.isEmpty()) {
        auto *pad = new QVBoxLayout;
        pad->setContentsMargins(16, 15, 16, 15);
        QLabel *t = plainLabel(title, pixelFont(18), Qt::black, group);
        t->setObjectName(QStringLiteral("uiSheetTitle"));
        pad->addWidget(t);
        groupColumn->addLayout(pad);
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        // A line goes between neighbours and under the title, not above the first row: two items
        // make one line without a title and two with it.
        if (i > 0 || !title.isEmpty())
            groupColumn->addWidget(hLine(group));
        const ActionSheetItem &item = items.at(i);
        QPushButton *b = flatButton(item.title, 18, item.textColor.value_or(kText), group);
        b->setObjectName(QStringLiteral("uiSheetItem"));
        // 18 + 2 * 15 + 6 = 54 pixels, the same as the Cancel row below.
        b->setFixedHeight(18 + 2 * 15 + 6);
        // Choosing an item closes the sheet and then runs the item's action within the click. The
        // coroutine waiting at the end is resumed separately, by the event loop.
        connect(b, &QPushButton::clicked, this, onOpenLayer(guard, item.action));
        groupColumn->addWidget(b);
    }

    QVBoxLayout *cancelColumn = addSheetGroup(column);
    QPushButton *cancel
        = flatButton(lg(QStringLiteral("Cancel")), 18, kCancelRed, cancelColumn->parentWidget());
    cancel->setObjectName(QStringLiteral("uiSheetCancel"));
    cancel->setFixedHeight(18 + 2 * 15 + 6);
    connect(cancel, &QPushButton::clicked, this, [guard] {
        if (guard)
            guard->close();
    });
    cancelColumn->addWidget(cancel);
    layer->onEscape = [guard] {
        if (guard)
            guard->close();
    };

    layer->relayout();
    layer->show();
    layer->raise();
    restack();
    co_await closing(layer);
}

QCoro::Task<QVariant> WidgetUi::fullScreenPopup(QWidget *view, bool fromBottom)
{
    if (!m_window) {
        // The popup owns `view` from the call on. With no window to hold it, it is deleted here
        // and the caller gets an empty result; otherwise it goes with the layer.
        delete view;
        co_return QVariant();
    }
    UiLayer *layer = addLayer(QStringLiteral("uiFullScreenPopupLayer"), kPopupBarrier);
    m_popups.append(layer);
    connect(layer, &UiLayer::closed, this, [this, layer] { m_popups.removeAll(layer); });

    // The box catches every tap, so a tap on an empty part of the page does nothing.
    auto *box = new QWidget(layer);
    box->setObjectName(QStringLiteral("uiFullScreenPopup"));
    box->setAutoFillBackground(true);
    auto *fill = new QVBoxLayout(box);
    fill->setContentsMargins(0, 0, 0, 0);
    view->setParent(box);
    fill->addWidget(view);
    layer->content = box;
    // The plain pointer is enough: this function is a member of the layer and cannot outlive it.
    // Escape gives an empty result, while closePopup() can pass one.
    layer->onEscape = [layer] { layer->close(); };
    layer->place = [](UiLayer *l) {
        // Never larger than the layer, so a small window shrinks the page. The rounded mask
        // depends on that size and is therefore rebuilt at each relayout.
        const QSize size(qMin(ri(popupWidth), l->width()), qMin(ri(popupHeight), l->height()));
        l->content->setFixedSize(size);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), size), r(popupRadius), r(popupRadius));
        l->content->setMask(QRegion(path.toFillPolygon().toPolygon()));
        l->content->move((l->width() - size.width()) / 2, (l->height() - size.height()) / 2);
    };
    layer->relayout();
    layer->show();
    layer->raise();
    restack();

    // Slides in vertically: from below when fromBottom, from above otherwise.
    const QPoint end = box->pos();
    // Read after relayout(), when the box has its final place. The start lies a full layer height
    // away and so out of sight: with end y = 50 and a layer 800 high, it is 850 from below or -750
    // from above.
    const QPoint start(end.x(), fromBottom ? end.y() + layer->height() : end.y() - layer->height());
    auto *slide = new QPropertyAnimation(box, "pos", box);
    slide->setObjectName(QStringLiteral("uiPopupSlide"));
    slide->setDuration(popupSlideMs);
    slide->setStartValue(start);
    slide->setEndValue(end);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // Moved at once, so the box is not painted at its end position first. The animation is a child
    // of the box, so closing in mid-slide removes it too.
    box->move(start);
    slide->start(QAbstractAnimation::DeleteWhenStopped);

    co_return co_await closing(layer);
}

QCoro::Task<> WidgetUi::widgetPopup(QWidget *view, bool barrierDismissible)
{
    if (!m_window) {
        delete view;
        co_return;
    }
    UiLayer *layer = addLayer(QStringLiteral("uiWidgetPopupLayer"), kDialogBarrier);
    layer->dismissible = barrierDismissible;
    m_popups.append(layer);
    connect(layer, &UiLayer::closed, this, [this, layer] { m_popups.removeAll(layer); });
    view->setParent(layer);
    // The view keeps a name it already has; the default is for unnamed ones.
    view->setObjectName(
        view->objectName().isEmpty() ? QStringLiteral("uiWidgetPopup") : view->objectName());
    layer->content = view;
    layer->onEscape = [layer] { layer->close(); };
    layer->place = [](UiLayer *l) {
        // The view gets its preferred size, cut to the layer when the window is smaller. It is
        // measured again at each relayout.
        QSize s = l->content->sizeHint().boundedTo(l->size());
        l->content->resize(s);
        l->content->move((l->width() - s.width()) / 2, (l->height() - s.height()) / 2);
    };
    layer->relayout();
    layer->show();
    // setParent() hides a widget, so the view is shown explicitly.
    view->show();
    layer->raise();
    restack();
    co_await closing(layer);
}

void WidgetUi::showCupertinoActionSheet(QList<QWidget *> actions, QWidget *cancel)
{
    if (!m_window) {
        // Without a window the base class decides what becomes of the action widgets.
        UiBackend::showCupertinoActionSheet(std::move(actions), cancel);
        return;
    }
    UiLayer *layer = addLayer(QStringLiteral("uiCupertinoSheetLayer"), kPopupBarrier);
    layer->dismissible = true;
    m_popups.append(layer);
    connect(layer, &UiLayer::closed, this, [this, layer] { m_popups.removeAll(layer); });

    QVBoxLayout *column = newSheet(layer, QStringLiteral("uiCupertinoSheet"));
    QVBoxLayout *groupColumn = addSheetGroup(column);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i > 0)
            groupColumn->addWidget(hLine(groupColumn->parentWidget()));
        // The rows are the caller's own widgets and get no click handler here. A row can close the
        // sheet by passing itself to closePopup(), which finds the layer by its content. This
        // method does not wait for the close.
        groupColumn->addWidget(actions.at(i));
    }
    if (cancel)
        addSheetGroup(column)->addWidget(cancel);
    layer->onEscape = [layer] { layer->close(); };
    layer->relayout();
    layer->show();
    layer->raise();
    restack();
}

void WidgetUi::closePopup(QWidget *view, const QVariant &result)
{
    for (const auto &l : std::as_const(m_popups)) {
        // `view` may be the popup's content or any widget inside it, so a page can close itself
        // without knowing its layer.
        if (l && !l->isClosed() && (l->content == view || l->content->isAncestorOf(view))) {
            l->close(result);
            // Leaving at once is required: close() has just removed the entry from the list this
            // loop walks.
            return;
        }
    }
}

void WidgetUi::toast(const QString &text)
{
    if (!m_window)
        return;
    // One label serves all toasts, so a new text replaces the one on show.
    if (!m_toast) {
        m_toast = new QLabel(m_window);
        m_toast->setObjectName(QStringLiteral("uiToast"));
        m_toast->setTextFormat(Qt::PlainText);
        m_toast->setWordWrap(true);
        m_toast->setAlignment(Qt::AlignCenter);
        // Clicks go through the toast to whatever lies under it.
        m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_toast->setFont(pixelFont(14));
        m_toast->setStyleSheet(QStringLiteral("QLabel { background: rgba(0,0,0,191); color: white; "
                                              "border-radius: 6px; padding: 10px 16px; }"));
    }
    m_toast->setText(text);
    // At most 70% of the window's width but not under 120: 1000 gives 700, while 150 gives 120
    // instead of 105. It is set before adjustSize() so that long texts wrap within it.
    m_toast->setMaximumWidth(qMax(120, m_window->width() * 7 / 10));
    m_toast->adjustSize();
    m_toast->move(
        (m_window->width() - m_toast->width()) / 2, (m_window->height() - m_toast->height()) / 2);
    m_toast->show();
    m_toast->raise();
    // Starting a running timer restarts it: with 2000 ms, a second toast after 1500 ms stays until
    // 3500 and is not cut off by the first one's timeout.
    m_toastTimer->start(toastDurationMs);
}

void WidgetUi::showLoading(const QString &status)
{
    // The empty callback hides the Cancel button, even if the overlay was cancellable a moment
    // ago.
    showLoadingLayer(status, {});
}

void WidgetUi::showCancellableLoading(const QString &status, std::function<void()> onCancel)
{
    showLoadingLayer(status, std::move(onCancel));
}

void WidgetUi::showLoadingLayer(const QString &status, std::function<void()> onCancel)
{
    if (!m_window)
        return;
    // The overlay is built on first use, then only hidden and shown again, not closed. It
    // therefore sends no layerClosed between uses, and whatever varies is set below on each call.
    if (!m_loading) {
        m_loading = addLayer(QStringLiteral("uiLoadingLayer"), kLoadingMask);
        auto *box = new QWidget(m_loading);
        box->setObjectName(QStringLiteral("uiLoading"));
        box->setStyleSheet(kTransparentText
            + QStringLiteral("#uiSpinner { background: transparent; }"
                             " #uiLoading { background: %1; border-radius: 8px; }")
                  .arg(kLoadingBox.name(QColor::HexArgb)));
        box->setAttribute(Qt::WA_StyledBackground);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(10);
        ArcSpinner::Style style;
        style.color = QColor(Qt::white);
        style.stepMs = 80;
        m_spinner = new ArcSpinner(style, box);
        m_spinner->setFixedSize(28, 28);
        m_spinner->setObjectName(QStringLiteral("uiSpinner"));
        column->addWidget(m_spinner, 0, Qt::AlignHCenter);
        m_loadingText = plainLabel(QString(), pixelFont(14), Qt::white, box);
        m_loadingText->setObjectName(QStringLiteral("uiLoadingText"));
        column->addWidget(m_loadingText);
        m_loadingCancel = new QPushButton(box);
        m_loadingCancel->setObjectName(QStringLiteral("uiLoadingCancel"));
        m_loadingCancel->setCursor(Qt::PointingHandCursor);
        m_loadingCancel->setFont(pixelFont(14));
        m_loadingCancel->setStyleSheet(
            QStringLiteral("QPushButton { color: white; background: transparent;"
                           " border: 1px solid rgba(255,255,255,128); border-radius: 4px;"
                           " padding: 4px 16px; }"
                           "QPushButton:hover { background: rgba(255,255,255,38); }"
                           "QPushButton:pressed { background: rgba(255,255,255,77); }"));
        connect(m_loadingCancel, &QPushButton::clicked, this, [this] {
            // Taken first: the callback may show the overlay again with a new one.
            const std::function<void()> cancel = std::exchange(m_onLoadingCancel, {});
            // This also empties m_onLoadingCancel, so the callback survives only in the local copy
            // taken above. Hiding before calling it lets the callback show the overlay again
            // without having it hidden afterwards.
            hideLoading();
            if (cancel)
                cancel();
        });
        column->addWidget(m_loadingCancel, 0, Qt::AlignHCenter);
        m_loading->content = box;
        m_loading->place = [](UiLayer *l) {
            l->content->adjustSize();
            l->content->move(
                (l->width() - l->content->width()) / 2, (l->height() - l->content->height()) / 2);
        };
    }
    // The latest call decides: its callback replaces the earlier one, which is dropped without
    // being run.
    m_onLoadingCancel = std::move(onCancel);
    m_loadingCancel->setText(buttonText(lg(QStringLiteral("Cancel"))));
    m_loadingCancel->setVisible(bool(m_onLoadingCancel));
    m_loadingText->setText(status);
    m_loadingText->setVisible(!status.isEmpty());
    // Comes after the texts and visibilities are set, since the size of the box depends on them.
    m_loading->relayout();
    m_loading->show();
    m_loading->raise();
    if (m_toast && m_toast->isVisible())
        m_toast->raise();
}

void WidgetUi::hideLoading()
{
    // Dropping the callback frees what it captured and keeps it from being run by a later use of
    // the overlay. Calling this with nothing shown is harmless.
    m_onLoadingCancel = {};
    if (m_loading)
        m_loading->hide();
}

#include "widget_ui.moc"
