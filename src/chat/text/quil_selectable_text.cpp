/*
 * A widget that shows selectable text with links, using PaintedText for layout and hit tests. Its
 * selection is held by the shared TextSelectionOwner under a key unique to the widget, so a
 * selection taken elsewhere makes this one read as empty. Press, move and release work as a chain
 * through m_dragging and m_pressedElement, ending in either a selection or an opened link. Size
 * queries and painting share one layout, so a query for another width leaves it wrapped
 * differently; paint, resize and press therefore lay it out again at the real width.
 */
#include "chat/text/quil_selectable_text.h"

#include "chat/text/link_text.h"
#include "foundation/global.h"
#include "foundation/text_selection_owner.h"
#include "foundation/units.h"
#include "shell/components/context_menu.h"
#include "shell/components/quil_menu_widget.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QPainter>

namespace {
// The furthest a press may move, as |dx| + |dy| in pixels, and still open its link on release.
constexpr int kTapSlop = 4;
}

QuilSelectableText::QuilSelectableText(QList<LinkElement> elements, QWidget *parent, qreal fontSize)
    : QWidget(parent)
    , m_fontSize(fontSize)
{
    static quint64 serial = 0;
    // The counter is shared by all instances, so two widgets with the same text still have
    // different keys; the first is "selectable-text:1".
    m_key = QStringLiteral("selectable-text:%1").arg(++serial);
    m_painted.setElements(std::move(elements));
    // Without tracking, moves arrive only while a button is down and the cursor would not change
    // on hovering over a link.
    setMouseTracking(true);
    // Copy and Select All reach the widget only with the keyboard focus, which a click gives it;
    // Tab does not stop here.
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts call heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont QuilSelectableText::textFont() const
{
    QFont f = font();
    f.setPixelSize(spi(m_fontSize));
    return f;
}

// Text and widget share an origin because paintEvent draws at (0, 0); an offset there has to be
// subtracted here as well.
QPointF QuilSelectableText::textPos(const QPoint &widgetPos) const
{
    return QPointF(widgetPos);
}

int QuilSelectableText::heightForWidth(int width) const
{
    return m_painted.layout(textFont(), qMax(1, width)).height();
}

// A width of 0 or 1 counts as not yet sized and wraps at 400: a text 150 wide then hints 150, and
// a longer one grows in height. Otherwise the current width is used.
QSize QuilSelectableText::sizeHint() const
{
    // Unwrapped up to a readable width.
    return m_painted.layout(textFont(), qMax(1, width() > 1 ? width() : 400));
}

// The zero width lets a layout make the widget narrower, while the height still keeps all lines at
// the current width visible.
QSize QuilSelectableText::minimumSizeHint() const
{
    return QSize(0, heightForWidth(qMax(1, width())));
}

bool QuilSelectableText::hasSelectionFocus() const
{
    const TextSelectionOwner &owner = TextSelectionOwner::instance();
    return owner.holds(m_key) && owner.host() == this;
}

// Start and end are both 0 without the selection, so painting and selectedText see an empty range
// without asking themselves.
int QuilSelectableText::selectionStart() const
{
    return hasSelectionFocus() ? TextSelectionOwner::instance().start() : 0;
}

int QuilSelectableText::selectionEnd() const
{
    return hasSelectionFocus() ? TextSelectionOwner::instance().end() : 0;
}

QString QuilSelectableText::selectedText() const
{
    return text().mid(selectionStart(), selectionEnd() - selectionStart());
}

void QuilSelectableText::select(int start, int end)
{
    const int length = int(text().size());
    // The owner keeps the callback, which may run after this widget is destroyed; the QPointer is
    // null by then.
    QPointer<QWidget> self(this);
    TextSelectionOwner::instance().take(
        m_key, qBound(0, start, length), qBound(0, end, length), this, [self] {
            if (self)
                self->update();
        });
}

void QuilSelectableText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_painted.layout(textFont(), qMax(1, width()));
    m_painted.paint(p, QPointF(0, 0), selectionStart(), selectionEnd(), LinkText::selectionColor());
}

void QuilSelectableText::resizeEvent(QResizeEvent *event)
{
    m_painted.layout(textFont(), qMax(1, width()));
    QWidget::resizeEvent(event);
}

void QuilSelectableText::mousePressEvent(QMouseEvent *event)
{
    m_painted.layout(textFont(), qMax(1, width()));
    if (event->button() != Qt::LeftButton) {
        // A right press must not collapse the selection that the context menu is about to use.
        if (hasSelectionFocus())
            TextSelectionOwner::instance().keep();
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = textPos(event->pos());
    const int at = m_painted.positionAt(pos);
    m_pressedElement = m_painted.elementAt(pos);
    m_dragging = true;
    m_pressAt = event->pos();
    select(at, at);
}

void QuilSelectableText::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = textPos(event->pos());
    // With no drag of its own the widget only picks the cursor. This also covers a drag whose
    // selection another text has taken over.
    if (!m_dragging || !hasSelectionFocus()) {
        const int element = m_painted.elementAt(pos);
        const bool link
            = element >= 0 && m_painted.elements().at(element).kind == LinkElement::Kind::link;
        setCursor(link ? Qt::PointingHandCursor
                       : (m_painted.overText(pos) ? Qt::IBeamCursor : Qt::ArrowCursor));
        return;
    }
    // Once cleared, the element stays cleared, so returning to the link after a drag does not open
    // it.
    if ((event->pos() - m_pressAt).manhattanLength() > kTapSlop)
        m_pressedElement = -1;
    TextSelectionOwner &owner = TextSelectionOwner::instance();
    owner.setRange(owner.anchor(), m_painted.positionAt(pos));
}

void QuilSelectableText::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    const int pressed = m_pressedElement;
    m_pressedElement = -1;
    // A tap opens the link only if press and release meet the same element and no characters were
    // selected, even within the allowed distance.
    if (pressed >= 0 && m_painted.elementAt(textPos(event->pos())) == pressed
        && TextSelectionOwner::instance().collapsed())
        LinkText::openLink(m_painted.elements().at(pressed));
}

void QuilSelectableText::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release that follows a double click finds no drag and goes to the base class, so it
    // neither opens a link nor changes the word's selection.
    m_dragging = false;
    m_pressedElement = -1;
    const auto [start, end] = m_painted.wordAt(m_painted.positionAt(textPos(event->pos())));
    select(start, end);
}

void QuilSelectableText::contextMenuEvent(QContextMenuEvent *event)
{
    // Settled before the builder runs, as the builder gets this widget and may read its selection.
    // It happens even when there is no menu to show.
    if (!hasSelectionFocus())
        selectAll();
    else
        TextSelectionOwner::instance().keep();
    if (!m_menuBuilder)
        return;
    const QuilMenuEntries entries = m_menuBuilder(this);
    if (entries.isEmpty())
        return;
    QWidget *root = window();
    ContextMenu menu;
    menu.entries = entries;
    // The menu is shown in the top-level window, so the click is converted from this widget's
    // coordinates to the window's.
    menu.anchorOffset = QPointF(mapTo(root, event->pos()));
    menu.menuType = QuilMenuType::horizontal;
    menu.position = QuilMenuPosition::top;
    showQuilMenuWidget(menu.build(), true, root);
}

void QuilSelectableText::keyPressEvent(QKeyEvent *event)
{
    // The key is consumed even when nothing is selected, and the clipboard is left as it was.
    if (event->matches(QKeySequence::Copy)) {
        if (!selectedText().isEmpty())
            QGuiApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Other reasons, such as a popup opening or the window losing focus, leave the selection in place.
void QuilSelectableText::focusOutEvent(QFocusEvent *event)
{
    // Moving on with the keyboard ends the selection; a click elsewhere ends it in the owner.
    if (hasSelectionFocus()
        && (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason))
        Global::hideTextToolbar();
    QWidget::focusOutEvent(event);
}
