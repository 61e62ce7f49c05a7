/*
 * Paints notice rows from cached NoticeCards and turns mouse events on them into hover, press and
 * tap. sizeHint(), paint() and editorEvent() go through card(), so what is measured, drawn and hit
 * belongs to one layout. A press is remembered as a row and target, and a release on the same spot
 * opens the link or flips the model's expanded flag, which makes card() rebuild that row.
 */
#include "account/notify/notice_delegate.h"

#include "account/notify/notice_list_model.h"
#include "foundation/app_router.h"
#include "shell/components/avatar_image_loader.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

NoticeDelegate::NoticeDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_viewport(view->viewport())
{
    m_viewport->installEventFilter(this);
    m_viewport->unsetCursor();
    // A picture that came in may change the height of the rows that show it.
    connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this, [this] {
        // A card does not record which pictures were loaded when it was made, so the whole cache
        // is dropped and each row reports a new size hint.
        m_cards.clear();
        if (QAbstractItemModel *model = m_view->model()) {
            for (int row = 0; row < model->rowCount(); ++row)
                emit sizeHintChanged(model->index(row, 0));
        }
        m_view->viewport()->update();
    });
}

// The cache is keyed by row alone, which holds while a row keeps its notice; width and fold state
// are compared here. A new entry has width -1 and so is filled at once. The reference can dangle
// once the hash grows or is cleared, so use it before asking for another row's card.
const NoticeCard &NoticeDelegate::card(const QModelIndex &index) const
{
    const int width = m_view->viewport()->width();
    const bool expanded = index.data(NoticeListModel::ExpandedRole).toBool();
    Cached &cached = m_cards[index.row()];
    if (cached.width != width || cached.expanded != expanded) {
        cached.card
            = NoticeCard::make(index.data(NoticeListModel::NoticeRole).toMap(), width, expanded);
        cached.width = width;
        cached.expanded = expanded;
    }
    return cached.card;
}

QSize NoticeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return { m_view->viewport()->width(), card(index).height };
}

void NoticeDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    painter->save();
    painter->translate(option.rect.topLeft());
    card(index).paint(*painter, m_hovered.row == row ? m_hovered.target : -1,
        m_pressed.row == row ? m_pressed.target : -1);
    painter->restore();
}

NoticeDelegate::Spot NoticeDelegate::spotAt(
    const QModelIndex &index, const QRect &rowRect, QPoint pos) const
{
    // An invalid index gives row -1; a point beside the targets gives the row with target -1.
    if (!index.isValid())
        return {};
    return { index.row(), card(index).targetAt(pos - rowRect.topLeft()) };
}

void NoticeDelegate::redraw(int row)
{
    if (QAbstractItemModel *model = m_view->model(); model && row >= 0 && row < model->rowCount())
        m_view->update(model->index(row, 0));
}

void NoticeDelegate::setHovered(Spot spot)
{
    // Mouse moves come often, so an unchanged spot must not cause a repaint.
    if (spot == m_hovered)
        return;
    const Spot old = m_hovered;
    m_hovered = spot;
    redraw(old.row);
    redraw(spot.row);
    if (spot.target >= 0)
        m_view->viewport()->setCursor(Qt::PointingHandCursor);
    else
        m_view->viewport()->unsetCursor();
}

bool NoticeDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress
        && type != QEvent::MouseButtonRelease)
        return false;
    auto *e = static_cast<QMouseEvent *>(event);
    const Spot spot = spotAt(index, option.rect, e->position().toPoint());
    setHovered(spot);
    if (type == QEvent::MouseMove) {
        // A press that drags is no tap.
        if (m_pressed.row >= 0
            && (e->position().toPoint() - m_pressPos).manhattanLength()
                >= QApplication::startDragDistance()) {
            const int row = m_pressed.row;
            m_pressed = {};
            redraw(row);
        }
        return false;
    }
    if (e->button() != Qt::LeftButton)
        return false;
    if (type == QEvent::MouseButtonPress) {
        m_pressed = spot.target >= 0 ? spot : Spot {};
        m_pressPos = e->position().toPoint();
        redraw(spot.row);
        return spot.target >= 0;
    }
    // The press is cleared before the comparison, so it ends with the release whether or not it
    // counts as a tap.
    const Spot pressed = m_pressed;
    m_pressed = {};
    redraw(pressed.row);
    if (pressed.target < 0 || pressed != spot)
        return false;
    // Taken as a copy: a change of the fold state can have the cached card rebuilt, which would
    // leave a reference into it dangling.
    const NoticeCard::Target target = card(index).targets.at(spot.target);
    if (target.kind == NoticeCard::Target::Kind::toggle) {
        model->setData(index, !index.data(NoticeListModel::ExpandedRole).toBool(),
            NoticeListModel::ExpandedRole);
    } else {
        AppRouter::navigateTo(target.link);
    }
    return true;
}

bool NoticeDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer left the rows: nothing is lit or held. Only the viewport is touched here, as
    // this also comes while the view goes.
    if (watched == m_viewport && event->type() == QEvent::Leave) {
        m_hovered = {};
        m_pressed = {};
        m_viewport->unsetCursor();
        m_viewport->update();
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
