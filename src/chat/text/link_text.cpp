/*
 * Shows a message's text inside a list row and handles mouse, keys and menu there, with no widget
 * per row. rowFor caches one LinkTextRow per uuid in the context's state store, and the handlers
 * measure and hit-test against its layout. The selection is not kept in the row: it lives in
 * TextSelectionOwner, which ties it to a uuid and a host widget. A left press starts a collapsed
 * range, moves extend it, and the release opens a link only if the range is still collapsed.
 * openLink and selectionColor also serve the widget form, QuilSelectableText.
 */
#include "chat/text/link_text.h"

#include "chat/message_list/row_state_store.h"
#include "chat/text/painted_text.h"
#include "chat/text/text_menu.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/text_selection_owner.h"
#include "messaging/variant_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

// A press that moves further than this is a drag, not a tap on a link.
constexpr int kTapSlop = 4;

struct LinkTextRow {
    QString text; // the whole text
    bool cut = false; // the painted text is its cut form
    // The context's revision at which the text was last read; a different one makes rowFor read
    // the message again.
    int revision = -1;
    bool built = false;
    PaintedText painted;
    // Index into painted.elements() of the link or mention under the press; -1 when there was none
    // or the pointer has moved beyond the tap distance.
    int pressedElement = -1;
    // Set by a left press and cleared by release or double click; moves and releases outside that
    // span are refused.
    bool dragging = false;
    QPoint pressAt;
};

QString textOf(const QVariantMap &message)
{
    return VariantText::textOf(message.value(QStringLiteral("data")));
}

QFont fontFor(const BubbleContext &ctx)
{
    QFont f;
    // At scale 0.5 and text scale 1.25, 28 units give 17.5, rounded to 18 pixels. The lower bound
    // of 1 is there because QFont accepts no pixel size of zero or less.
    f.setPixelSize(qMax(1, qRound(LinkText::kFontSize * ctx.scale * ctx.textScale)));
    return f;
}

// The row's layout at this context; the elements are cut once per text.
LinkTextRow &rowFor(const QVariantMap &message, const BubbleContext &ctx)
{
    LinkTextRow &row = ctx.state->of<LinkTextRow>(ctx.uuid);
    // A new revision only means the message may have changed. The elements are cut again only if
    // the text differs, because setElements throws the finished layout away.
    if (!row.built || row.revision != ctx.revision) {
        const QString text = textOf(message);
        if (!row.built || text != row.text) {
            row.text = text;
            const QString shown = LinkText::shownText(text);
            row.cut = shown.size() != text.size();
            row.painted.setElements(MyUrlLinkifier::elementsOf(shown));
        }
        row.revision = ctx.revision;
        row.built = true;
    }
    // Runs on every call, since width and scale may change without a new revision; PaintedText
    // returns at once when font and width are the same.
    row.painted.layout(fontFor(ctx), qMax(1, ctx.maxWidth));
    return row;
}

QWidget *hostOf(const BubbleContext &ctx)
{
    return ctx.host ? ctx.host->hostWidget() : nullptr;
}

// The uuid alone is not enough: another host widget could show the same message, and only the one
// where the selection was made may paint it or act on it.
bool holdsHere(const BubbleContext &ctx)
{
    const TextSelectionOwner &owner = TextSelectionOwner::instance();
    QWidget *host = hostOf(ctx);
    return host && owner.holds(ctx.uuid) && owner.host() == host;
}

// The callback can run long after this call, so it owns a copy of the uuid and tests the QPointer
// before it touches host. With no host the widget is null too, and the callback does nothing.
void take(const BubbleContext &ctx, int anchor, int cursor)
{
    BubbleHost *host = ctx.host;
    QPointer<QWidget> widget = hostOf(ctx);
    const QString uuid = ctx.uuid;
    TextSelectionOwner::instance().take(uuid, anchor, cursor, widget, [host, widget, uuid] {
        if (widget)
            host->updateRow(uuid);
    });
}

// A text of 5000 characters without line breaks is painted as 3000 plus "…". Selecting 0 to 3001
// gives all 5000 characters, while 0 to 3000 gives just the 3000 shown.
QString selectedText(const LinkTextRow &row)
{
    const TextSelectionOwner &owner = TextSelectionOwner::instance();
    // All of a cut text selected stands for the whole text.
    if (row.cut && owner.start() == 0 && owner.end() == int(row.painted.text().size()))
        return row.text;
    return row.painted.text().mid(owner.start(), owner.end() - owner.start());
}

} // namespace

QString LinkText::shownText(const QString &text)
{
    if (text.size() <= kShownChars && text.count(QLatin1Char('\n')) <= kShownLines)
        return text;
    // Whichever limit comes first decides. The loop stops at a line break beyond the character
    // limit; otherwise the 100th break becomes the end and is itself left out, so 100 lines remain
    // before the "…".
    qsizetype end = std::min<qsizetype>(text.size(), kShownChars);
    qsizetype from = 0;
    for (int breaks = 0; breaks < kShownLines; ++breaks) {
        const qsizetype at = text.indexOf(QLatin1Char('\n'), from);
        if (at < 0 || at >= end)
            break;
        from = at + 1;
        if (breaks + 1 == kShownLines)
            end = at;
    }
    // Never half a surrogate pair.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QSize LinkText::sizeFor(const QVariantMap &message, const BubbleContext &ctx) const
{
    return rowFor(message, ctx).painted.size();
}

void LinkText::paint(
    QPainter &p, const QRect &rect, const QVariantMap &message, const BubbleContext &ctx) const
{
    LinkTextRow &row = rowFor(message, ctx);
    const TextSelectionOwner &owner = TextSelectionOwner::instance();
    const bool selected = holdsHere(ctx);
    // Without the selection the range is 0 to 0, which PaintedText draws as no highlight.
    row.painted.paint(p, rect.topLeft(), selected ? owner.start() : 0, selected ? owner.end() : 0,
        selectionColor());
}

bool LinkText::mousePress(
    QMouseEvent *event, QPoint pos, const QVariantMap &message, const BubbleContext &ctx)
{
    LinkTextRow &row = rowFor(message, ctx);
    if (event->button() != Qt::LeftButton) {
        // A right click keeps what is selected; the menu decides.
        if (holdsHere(ctx))
            TextSelectionOwner::instance().keep();
        return false;
    }
    const int at = row.painted.positionAt(pos);
    row.pressedElement = row.painted.elementAt(pos);
    row.dragging = true;
    row.pressAt = pos;
    // Anchor and cursor are equal, so this replaces any earlier selection with an empty one that
    // later moves extend from the anchor.
    take(ctx, at, at);
    return true;
}

bool LinkText::mouseMove(
    QMouseEvent *, QPoint pos, const QVariantMap &message, const BubbleContext &ctx)
{
    LinkTextRow *row = ctx.state->find<LinkTextRow>(ctx.uuid);
    // A selection taken over elsewhere during the drag ends it here, so this row cannot change
    // another text's range.
    if (!row || !row->dragging || !holdsHere(ctx))
        return false;
    // Called for its effect: the layout must match this context before positionAt reads it.
    rowFor(message, ctx);
    // The distance is |dx| + |dy|: 3 across and 2 down make 5, which is a drag. The element stays
    // cleared even if the pointer comes back.
    if ((pos - row->pressAt).manhattanLength() > kTapSlop)
        row->pressedElement = -1;
    TextSelectionOwner &owner = TextSelectionOwner::instance();
    owner.setRange(owner.anchor(), row->painted.positionAt(pos));
    return true;
}

bool LinkText::mouseRelease(
    QMouseEvent *, QPoint pos, const QVariantMap &message, const BubbleContext &ctx)
{
    LinkTextRow *row = ctx.state->find<LinkTextRow>(ctx.uuid);
    if (!row || !row->dragging)
        return false;
    rowFor(message, ctx);
    row->dragging = false;
    const int pressed = row->pressedElement;
    row->pressedElement = -1;
    // Opening needs the same element under press and release and nothing selected between them.
    // The comparison with elementAt also proves the index valid if the elements were cut again
    // since the press.
    if (pressed >= 0 && row->painted.elementAt(pos) == pressed
        && TextSelectionOwner::instance().collapsed())
        openLink(row->painted.elements().at(pressed));
    return true;
}

bool LinkText::mouseDoubleClick(
    QMouseEvent *event, QPoint pos, const QVariantMap &message, const BubbleContext &ctx)
{
    if (event->button() != Qt::LeftButton)
        return false;
    LinkTextRow &row = rowFor(message, ctx);
    const auto [start, end] = row.painted.wordAt(row.painted.positionAt(pos));
    // Qt sends another release after the double click. With the drag ended, mouseRelease refuses
    // it and opens no link.
    row.dragging = false;
    row.pressedElement = -1;
    take(ctx, start, end);
    return true;
}

std::optional<Qt::CursorShape> LinkText::cursorAt(
    QPoint pos, const QVariantMap &message, const BubbleContext &ctx) const
{
    const LinkTextRow &row = rowFor(message, ctx);
    const int element = row.painted.elementAt(pos);
    // elementAt also reports mentions; the kind test leaves those with the text cursor.
    if (element >= 0 && row.painted.elements().at(element).kind == LinkElement::Kind::link)
        return Qt::PointingHandCursor;
    if (row.painted.overText(pos))
        return Qt::IBeamCursor;
    return std::nullopt;
}

bool LinkText::keyPress(QKeyEvent *event, const QVariantMap &message, const BubbleContext &ctx)
{
    if (!holdsHere(ctx))
        return false;
    LinkTextRow &row = rowFor(message, ctx);
    if (event->matches(QKeySequence::Copy)) {
        const QString text = selectedText(row);
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        // Copy counts as handled even with nothing selected, and the clipboard then keeps its
        // content.
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        take(ctx, 0, int(row.painted.text().size()));
        return true;
    }
    return false;
}

std::optional<QuilMenuEntries> LinkText::contextMenu(
    QPoint, const QVariantMap &message, const BubbleContext &ctx)
{
    LinkTextRow &row = rowFor(message, ctx);
    const int length = int(row.painted.text().size());
    // A text without the focus is selected whole; one with it keeps its selection.
    if (!holdsHere(ctx))
        take(ctx, 0, length);
    else
        TextSelectionOwner::instance().keep();
    const TextSelectionOwner &owner = TextSelectionOwner::instance();

    TextMenuTarget target;
    target.uuid = ctx.uuid;
    target.userId = VariantText::textOf(message.value(QStringLiteral("user_id")));
    target.groupId = VariantText::textOf(message.value(QStringLiteral("group_id")));
    target.wholeText = row.text;
    target.selectedText = selectedText(row);
    target.offerSelectAll = length > 0 && !(owner.start() == 0 && owner.end() == length);
    // The function is tested first because calling an empty std::function throws.
    target.canRecall = canRecall && canRecall(message);
    const BubbleContext held = ctx;
    target.selectAll = [held, length] {
        if (hostOf(held))
            take(held, 0, length);
    };
    return TextMenu::entries(target);
}

void LinkText::openLink(const LinkElement &element)
{
    if (element.kind != LinkElement::Kind::link || element.text.isEmpty())
        return;
    // Card links are web links too, so openCardLink gets the first chance; the browser opens the
    // address only when it is unset or returns false.
    if (MyUrlLinkifier::isWebLink(element.text)) {
        if (openCardLink && openCardLink(element.text))
            return;
        detached(AppRouter::goToUrl(element.text), "text", "open link");
        return;
    }
    // The client's own kinds ("morvane://", "#mp://", ...) start with their prefix, so they can
    // name neither a dialog, an outside address nor a page path of the route table.
    if (!MyUrlLinkifier::isOwnLink(element.text))
        return;
    // The path is taken by value so that it lives in the coroutine's frame while navigation is
    // suspended; a reference to element.text could outlive the element. The lambda captures
    // nothing for the same reason, as it is gone when openLink returns.
    auto open = [](QString path) -> QCoro::Task<> { co_await AppRouter::navigateTo(path); };
    detached(open(element.text), "text", "open link");
}

QColor LinkText::selectionColor()
{
    QColor c = AppTheme::current().primary;
    c.setAlphaF(0.4);
    return c;
}
