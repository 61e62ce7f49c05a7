/*
 * Paints the blacklist rows and turns mouse events into button taps without a widget for each row.
 * The size hint, the painting and the hit test share contentHeight() and deleteButtonRect(), so
 * the button reacts exactly where it is drawn. editorEvent() keeps the hovered and pressed rows as
 * persistent indexes and asks for a repaint, and paint() reads them back to choose the button's
 * look.
 */
#include "contacts/profile/black_list_rows.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Lengths as the settings row and the small button of forms give them.
struct Metrics {
    int side = ri(30); // left and right of the row
    int vertical = ri(10); // above and below the row's content
    int minHeight = 44;
    int trailingGap = ri(5); // after the button
    int bottomGap = ri(1);
    qreal buttonHeight = r(56);
    qreal buttonMinWidth = r(100);
    qreal buttonPadding = r(16); // left and right of the button's text
    qreal radius = r(10);
};

const QColor kRed = QColor(0xFFE53935);

QFont titleFont()
{
    return QuilFont::fromStyle(AppTheme::current().titleMedium);
}

QFont buttonFont()
{
    return QuilFont::make(sp(26), QFont::Medium);
}

QString buttonText()
{
    return lg(QStringLiteral("Delete"));
}

// The width follows the translated label but has a minimum. With unscaled metrics a label 50 wide
// gives max(100, 50 + 32) = 100, and one 90 wide gives 122.
QSize buttonSize()
{
    const Metrics m;
    const qreal text = QFontMetricsF(buttonFont()).horizontalAdvance(buttonText());
    return { qCeil(qMax(m.buttonMinWidth, text + 2 * m.buttonPadding)), qCeil(m.buttonHeight) };
}

// The row's height without the gap below it. With unscaled metrics and a title 30 high this is
// max(44, 10 + max(30, 56) + 10) = 76.
int contentHeight()
{
    const Metrics m;
    const int title = qCeil(QFontMetricsF(titleFont()).height());
    return qMax(m.minHeight, m.vertical + qMax(title, buttonSize().height()) + m.vertical);
}

} // namespace

QRect BlackListDelegate::deleteButtonRect(const QRect &row)
{
    const Metrics m;
    const QSize size = buttonSize();
    const int content = contentHeight();
    // QRect::right() is left + width - 1, hence the + 1. In a row 400 wide from x 0, a button 100
    // wide starts at 400 - 30 - 5 - 100 = 265. It is centred in the content height, so the gap
    // does not shift it.
    return { row.right() + 1 - m.side - m.trailingGap - size.width(),
        row.top() + (content - size.height()) / 2, size.width(), size.height() };
}

QSize BlackListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return { option.rect.width(), contentHeight() + Metrics().bottomGap };
}

void BlackListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const Metrics m;
    const AppTheme &theme = AppTheme::current();
    QPainter &p = *painter;
    p.save();
    const int content = contentHeight();
    const QRect row(option.rect.topLeft(), QSize(option.rect.width(), content));
    p.fillRect(row, theme.canvas);

    const QRect button = deleteButtonRect(option.rect);
    const QFont font = titleFont();
    const QFontMetricsF fm(font);
    const int titleHeight = qCeil(fm.height());
    // The box ends where the button begins, so a long name is elided before it. With content 76
    // and a title 30 high, the top is 10 + (76 - 20 - 30) / 2 = 23.
    const QRectF title(row.left() + m.side,
        row.top() + m.vertical + (content - 2 * m.vertical - titleHeight) / 2,
        button.left() - (row.left() + m.side), titleHeight);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(theme.titleMedium.color);
    // Drawing at a point takes the baseline, so the ascent is added to the top.
    p.drawText(
        QPointF(title.left(), title.top() + (title.height() - fm.height()) / 2 + fm.ascent()),
        fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));

    const bool pressed = m_pressed.isValid() && m_pressed == index;
    // m_hovered changes only with mouse events on a row and can outlast the pointer's leaving the
    // list; the view's mouse-over state covers that case.
    const bool hovered = !pressed && m_hovered.isValid() && m_hovered == index
        && (option.state & QStyle::State_MouseOver);
    // The opacity holds until restore(), so it dims the button's fill and text but not the name
    // drawn before.
    if (pressed)
        p.setOpacity(QuilButtonWidget::kPressedOpacity);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(button), m.radius, m.radius);
    p.fillPath(path, kRed);
    // A faint light under the pointer, so the button answers before it is pressed.
    if (hovered)
        p.fillPath(path, QColor(255, 255, 255, 28));
    p.setFont(buttonFont());
    p.setPen(Qt::white);
    p.drawText(QRectF(button).adjusted(m.buttonPadding, 0, -m.buttonPadding, 0),
        Qt::AlignCenter | Qt::TextSingleLine, buttonText());
    p.restore();
}

bool BlackListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    auto type = event->type();
    // A second press soon after the first is a press too, as on a button widget.
    if (type == QEvent::MouseButtonDblClick)
        type = QEvent::MouseButtonPress;
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress
        && type != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *view = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget));
    // The cast holds because all but mouse events have returned above.
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const bool onButton = deleteButtonRect(option.rect).contains(mouse->position().toPoint());
    const QPersistentModelIndex was = m_hovered;
    m_hovered = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
    if (view) {
        view->viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The old and the new row may both change their look, so the whole viewport is repainted,
        // and only when the hover moved.
        if (was != m_hovered)
            view->viewport()->update();
    }
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && onButton) {
        m_pressed = index;
        if (view)
            view->viewport()->update(option.rect);
        return true;
    }
    if (type == QEvent::MouseButtonRelease && m_pressed.isValid()) {
        // A release is a tap only on the button of the row that was pressed; anywhere else it just
        // ends the press. The press is cleared before the signal goes out, so a slot finds none
        // pending.
        const bool tap = m_pressed == index && onButton;
        m_pressed = QPersistentModelIndex();
        if (view)
            view->viewport()->update();
        if (tap)
            emit deleteTapped(index.row());
        return true;
    }
    return false;
}
