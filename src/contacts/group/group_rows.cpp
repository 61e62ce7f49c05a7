/*
 * Measures and paints list rows for groups or group members. The model derives a row's badges from
 * the flags in its item map, and the delegate asks for them both when it computes a group row's
 * height and when it paints, so the two must keep agreeing on the vertical steps. Both take their
 * lengths from a Metrics value built anew in each call. groupRowsView() ties a model, the delegate
 * and a list view together.
 */
#include "contacts/group/group_rows.h"

#include "contacts/group/group_badge.h"
#include "contacts/profile/profile_values.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/card_divider.h"
#include "shell/components/full_list_view.h"
#include "shell/components/quil_avatar.h"

#include <QPainter>
#include <QtMath>

using ProfileValues::isTrue;

namespace {

// Lengths in pixels, as the rows' layouts gave them.
struct Metrics {
    int pad = ri(Global::pagePadding);
    int avatar = qRound(r(80));
    int gap = ri(10);
    int top = ri(20);
    int line = ri(6);
    int bottomGap = ri(20); // under the badges of a group row
    // A fixed height, the space above, the avatar and the space below, to which badges add
    // nothing.
    int memberHeight = ri(20) + ri(80) + ri(20);
    int badgeGap = ri(10);
    // A one-line label of the title font is as tall as its line, in whole pixels.
    int titleHeight = qCeil(QFontMetricsF(AppTheme::current().titleMedium.font()).height());
};

// The badges stand side by side, so the tallest one sets the height. An empty list gives 0, which
// sizeHint() takes to mean that there is no badge line.
int badgesHeight(const QList<GroupRowBadge> &badges)
{
    int h = 0;
    for (const GroupRowBadge &b : badges)
        h = qMax(h, GroupBadge::sizeOf(b.text, b.vertical).height());
    return h;
}

} // namespace

// The shape picks the two item fields handed to the base model and later decides the badge texts,
// the row height and the avatar's position. It cannot change after construction.
GroupRowModel::GroupRowModel(Shape shape, QObject *parent)
    : MapRowModel(shape == Shape::group ? QStringLiteral("group_id") : QStringLiteral("user_id"),
        shape == Shape::group ? QStringLiteral("title") : QStringLiteral("name"), parent)
    , m_shape(shape)
{
}

// The creator flag wins over the admin flag, so an item with both gets only the creator badge. A
// group row has at most one badge. A member row may have two, because muting is tested separately:
// a muted administrator gets the administrator badge first, then the mute badge.
QList<GroupRowBadge> GroupRowModel::badgesOf(const QVariantMap &item) const
{
    const bool creator = isTrue(item.value(QStringLiteral("is_creator")));
    const bool admin = isTrue(item.value(QStringLiteral("is_admin")));
    QList<GroupRowBadge> out;
    if (m_shape == Shape::group) {
        if (creator)
            out.append({ lg(QStringLiteral("The group chat I created")),
                QColor::fromRgba(GroupBadge::kGreen), 1.5 });
        else if (admin)
            out.append({ lg(QStringLiteral("The group chat I manage")),
                QColor::fromRgba(GroupBadge::kBlueAccent) });
        return out;
    }
    if (creator)
        out.append(
            { lg(QStringLiteral("Group chat creator")), QColor::fromRgba(GroupBadge::kGreen) });
    else if (admin)
        out.append({ lg(QStringLiteral("Group chat administrator")),
            QColor::fromRgba(GroupBadge::kBlueAccent) });
    if (isTrue(item.value(QStringLiteral("stop_chat"))))
        out.append({ lg(QStringLiteral("No speech allowed")), QColor::fromRgba(GroupBadge::kRed) });
    return out;
}

QVariant GroupRowModel::data(const QModelIndex &index, int role) const
{
    // The tool tip is the display text, so a name cut short by paint() can still be read in full.
    if (role == Qt::ToolTipRole)
        role = Qt::DisplayRole;
    if (role != BadgesRole)
        return MapRowModel::data(index, role);
    // m_rows.at() needs a row in range, so an invalid index or one with a parent is answered with
    // an empty value first.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    QStringList texts;
    for (const GroupRowBadge &b : badgesOf(m_rows.at(index.row()).item))
        texts << b.text;
    return texts;
}

QSize GroupRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const GroupRowModel *>(index.model());
    const Metrics m;
    if (!model || model->shape() == GroupRowModel::Shape::member)
        return { option.rect.width(), m.memberHeight };
    // If the lengths are unscaled, a title 24 high with badges 20 high gives 20 + 24 + 6 + 20 + 6
    // + 20 + 1 = 97. Without badges their line and the gap before it drop out, which leaves 71.
    const int badges = badgesHeight(model->badgesOf(index.data(GroupRowModel::ItemRole).toMap()));
    // The column: the title, the badges (when any), the gap and the divider.
    return { option.rect.width(),
        m.top + m.titleHeight + (badges > 0 ? m.line + badges : 0) + m.line + m.bottomGap + 1 };
}

void GroupRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const GroupRowModel *>(index.model());
    if (!model)
        return;
    const Metrics m;
    const AppTheme &theme = AppTheme::current();
    const QVariantMap item = index.data(GroupRowModel::ItemRole).toMap();
    const auto check = MapRow::Check(index.data(GroupRowModel::CheckRole).toInt());
    const bool member = model->shape() == GroupRowModel::Shape::member;
    QPainter &p = *painter;
    p.save();
    // Everything below is placed from the rectangle returned here, not from option.rect.
    const QRect row = MapRowGround::paint(p, option, check, m.pad);

    const int left = row.left() + m.pad;
    // A group row's height varies with its badges, so its avatar is centred; a member's avatar
    // sits at the fixed top space.
    const int avatarTop = member ? row.top() + m.top : row.top() + (row.height() - m.avatar) / 2;
    QuilAvatar::paint(p, QRectF(left, avatarTop, m.avatar, m.avatar), item);

    const int column = left + m.avatar + m.gap;
    // QRect::right() is left + width - 1, hence the + 1. For a row from 0 that is 400 wide, with
    // pad 15, avatar 80 and gap 10, the column starts at 105 and is 400 - 15 - 105 = 280 wide.
    const int width = row.right() + 1 - m.pad - column;
    const QRect title(column, row.top() + m.top, width, m.titleHeight);
    const QFont font = theme.titleMedium.font();
    p.setFont(font);
    p.setPen(option.palette.color(QPalette::WindowText));
    QString text = index.data(Qt::DisplayRole).toString();
    // A member's name is cut with an ellipsis; a group's title is cut off at the edge.
    if (member)
        text = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, text);

    int x = column;
    for (const GroupRowBadge &b : model->badgesOf(item)) {
        const QSize size = GroupBadge::sizeOf(b.text, b.vertical);
        // QRect::bottom() is the title's last pixel line, so + 1 steps below it before the gap
        // that sizeHint() also counts.
        GroupBadge::paint(p, QRect(QPoint(x, title.bottom() + 1 + m.line), size), b.text, b.color);
        x += size.width() + m.badgeGap;
    }
    // The divider takes the row's last pixel line, the 1 that sizeHint() adds for a group.
    CardDivider::paint(p, QRectF(column, row.bottom(), width, 1));
    p.restore();
}

FullListView *groupRowsView(GroupRowModel *model, const QString &objectName)
{
    auto *view = new FullListView;
    view->setObjectName(objectName);
    // setItemDelegate() does not take ownership, so the view is made the delegate's parent. No
    // parent is set here for the model or the returned view; both are left to the caller.
    view->setItemDelegate(new GroupRowDelegate(view));
    view->setModel(model);
    return view;
}
