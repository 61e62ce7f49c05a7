/*
 * Builds a bottom sheet with one sideways-scrolling row of share items per channel and a cancel
 * button under them. The sheet widget fills the popup: a stretch pushes the white box down, and
 * the area above it is painted as the barrier. Item taps, the cancel button and clicks on the
 * barrier all end in close(), which announces the closing once and then removes the popup. An
 * item's own action runs before that.
 */
#include "shell/components/share_action_sheet.h"

#include "foundation/ui.h"
#include "shell/components/asset_icon.h"
#include "shell/components/asset_image.h"
#include "shell/components/hover_bg.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_font.h"
#include "shell/components/tap_area.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kItemWidth = 68;
constexpr int kIconBox = 48;
constexpr qreal kTopRadius = 8;

// The white box of the sheet: rounded at the top, square at the bottom.
void paintSheetBox(QPainter &p, const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + kTopRadius);
    // The control point is the corner itself, so the curve leaves one edge and meets the other
    // smoothly, kTopRadius along each.
    path.quadTo(r.left(), r.top(), r.left() + kTopRadius, r.top());
    path.lineTo(r.right() + 1 - kTopRadius, r.top());
    path.quadTo(r.right() + 1, r.top(), r.right() + 1, r.top() + kTopRadius);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, Qt::white);
}

class Hairline : public QWidget {
public:
    explicit Hairline(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // One device pixel, centred in the widget's height of 1: at a scale of 2 it is 0.5 high
        // and starts at 0.25.
        const qreal h = 1.0 / AssetIcon::deviceScale(p);
        p.fillRect(QRectF(20, (height() - h) / 2, width() - 40, h), QColor(0xE0, 0xE0, 0xE0));
    }
};

// One item: the icon above its caption. The whole column answers taps, except a custom button,
// which answers its own.
class ItemView : public TapArea {
public:
    ItemView(const ShareItem &item, std::function<void()> onTap, QWidget *parent)
        : TapArea(std::move(onTap), parent)
    {
        // The column is wider than the icon: 68 against 48 leaves 10 on each side, which also
        // spaces neighbours, as the row itself has no spacing.
        setFixedWidth(kItemWidth);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        QWidget *icon = nullptr;
        // An own-button item supplies its widget through a factory, called once here. The factory
        // may be unset or return null, and then the item has only its caption.
        if (item.index == ShareItem::kOwnButton)
            icon = item.button ? item.button() : nullptr;
        else
            icon = new AssetImage(
                ShareActionSheet::builtInIcon(item.index), QSizeF(kIconBox, kIconBox));
        if (icon) {
            // Neither a factory's widget nor the built-in image has to arrive with a parent; from
            // here on the item owns it.
            icon->setParent(this);
            icon->setFixedSize(kIconBox, kIconBox);
        }
        m_icon = icon;
        if (icon)
            col->addWidget(icon, 0, Qt::AlignHCenter);
        auto *caption = new QLabel(item.name, this);
        caption->setTextFormat(Qt::PlainText);
        caption->setWordWrap(true);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        caption->setFixedWidth(kIconBox);
        caption->setFont(QuilFont::make(10));
        QPalette pal = caption->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(ShareActionSheet::kCaptionColor));
        caption->setPalette(pal);
        col->addWidget(caption, 0, Qt::AlignHCenter);
        // Takes up spare height, so icon and caption stay at the top.
        col->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The highlight is shaped around the icon, so without one there is nothing to draw.
        if (!m_icon || (!isHovered() && !isPressed()))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Grows the 48 icon box by 3 on each side to 54. Children paint after their parent, so the
        // highlight lies behind the icon.
        path.addRoundedRect(QRectF(m_icon->geometry()).adjusted(-3, -3, 3, 3), 12, 12);
        p.fillPath(path, QColor(0, 0, 0, isPressed() ? 26 : 12));
    }

private:
    QWidget *m_icon = nullptr;
};
} // namespace

QString ShareActionSheet::builtInIcon(int index)
{
    // The built-in images are numbered 0 to 9, so 3 gives share_3.png. Any other index gives an
    // empty path.
    if (index < 0 || index > 9)
        return QString();
    return QStringLiteral("assets/images/share_%1.png").arg(index);
}

ShareActionSheet::ShareActionSheet(
    const QList<ShareChannel> &channels, const QString &cancelText, QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *outer = PageFrame::bareColumn(this);
    // The stretch comes before the sheet in the column and so holds it at the bottom edge.
    outer->addStretch(1);

    m_sheet = new PaintedBox(paintSheetBox, this);
    QVBoxLayout *column = PageFrame::bareColumn(m_sheet);

    // Every channel adds a row and a hairline, even if all its items are skipped.
    for (const ShareChannel &channel : channels) {
        auto *scroll = new QScrollArea(m_sheet);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The row keeps its natural width instead of being squeezed to the viewport, which is what
        // makes it scroll. Six items need 10 + 6 * 68 = 418, so a narrower sheet shows the scroll
        // bar.
        scroll->setWidgetResizable(false);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea{background:transparent;} "
                           "QScrollBar:horizontal{height:4px;background:transparent;}"
                           "QScrollBar::handle:horizontal{background:rgba(0,0,0,40);border-radius:"
                           "2px;min-width:24px;}"
                           "QScrollBar::add-line,QScrollBar::sub-line{width:0;}"));
        auto *row = new QWidget;
        row->setAutoFillBackground(false);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(10, 20, 0, 20);
        h->setSpacing(0);
        h->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        for (const ShareItem &item : channel.items) {
            if (item.index == ShareItem::kOwnButton && !item.button)
                continue; // nothing to show
            // Copied into the closure below, because the channel list belongs to the caller and
            // need not outlive this constructor.
            auto onTap = item.onTap;
            auto *view = new ItemView(
                item,
                [this, onTap] {
                    // The action may destroy the sheet, for instance by closing what hosts it, so
                    // the pointer is checked before close(). If the action has already closed the
                    // sheet, the second call does nothing.
                    QPointer<ShareActionSheet> self(this);
                    if (onTap)
                        onTap();
                    if (self)
                        close();
                },
                row);
            h->addWidget(view, 0, Qt::AlignTop);
            // Only items that got a view are stored, so after a skipped one the positions here no
            // longer match those in the channel.
            m_items.append(view);
        }
        // The scroll area does not size a non-resizable widget, so the row takes its size from its
        // layout first.
        row->adjustSize();
        scroll->setWidget(row);
        scroll->widget()->setStyleSheet(QStringLiteral("background:transparent;"));
        scroll->viewport()->setAutoFillBackground(false);
        // Fixed to the row's full height, since vertical scrolling has no bar and the sheet's
        // column should not shrink it.
        scroll->setFixedHeight(row->sizeHint().height());
        column->addWidget(scroll);
        m_rows.append(scroll);
        column->addWidget(new Hairline(m_sheet));
    }

    auto *label = new QLabel(cancelText);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(QuilFont::make(16, QFont::DemiBold));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(kCancelColor));
    label->setPalette(pal);
    label->setContentsMargins(61, 12, 61, 12);
    auto *cancel = new HoverBg(
        label, [this] { close(); }, m_sheet);
    cancel->setColor(QColor(Qt::white));
    cancel->setHighlightColor(QColor(0xF5, 0xF5, 0xF5));
    m_cancel = cancel;
    column->addWidget(cancel);
    outer->addWidget(m_sheet);
}

void ShareActionSheet::showSheet(QWidget *)
{
    // The sheet draws its own box and barrier; the popup only hosts it.
    UI::fullScreenPopup(this, true);
}

void ShareActionSheet::close()
{
    if (m_closed)
        return;
    // Set before the signal, so a slot that calls close() again returns at once and closed() is
    // emitted a single time. Listeners hear of the closing before the popup is taken down.
    m_closed = true;
    emit closed();
    UI::closePopup(this);
}

void ShareActionSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QRect barrier = rect();
    // QRect's bottom is inclusive: with the box at 500 the barrier covers rows 0 to 499.
    barrier.setBottom(m_sheet->geometry().top() - 1);
    p.fillRect(barrier, QColor::fromRgba(kBarrierColor));
}

void ShareActionSheet::mousePressEvent(QMouseEvent *e)
{
    // Accepted so that clicks do not travel on to widgets behind the popup.
    e->accept();
    // Presses that children of the box leave unhandled also arrive here, so the position decides
    // whether the barrier was hit.
    m_pressedOutside = !m_sheet->geometry().contains(e->position().toPoint());
}

void ShareActionSheet::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    // Both ends of the click must lie on the barrier. A drag from the sheet outwards, or from the
    // barrier onto the sheet, leaves it open.
    const bool outside = m_pressedOutside && !m_sheet->geometry().contains(e->position().toPoint());
    // Cleared before close(), so no later release can count on an old press.
    m_pressedOutside = false;
    if (outside)
        close();
}
