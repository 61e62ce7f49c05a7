/*
 * Lays out and paints a picker row from three model roles: the check state, the item's map for the
 * avatar and the display text for the title. sizeHint() builds the height from the title font, and
 * paint() takes the same margins and divider off again, so the two must change together. Colours
 * and fonts are read from the current theme on each call.
 */
#include "chat/chat_pick_list.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/units.h"
#include "shell/components/map_rows.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"

#include <QPainter>
#include <QtMath>

namespace {

// Lengths in pixels, as the rows' layouts gave them.
constexpr int kTextGap = 10; // between the avatar and the title
constexpr int kTitleMargin = 20; // above and below the title

QFont titleFont()
{
    return QuilFont::fromStyle(AppTheme::current().titleMedium);
}

} // namespace

QSize ChatPickDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The title's line in whole pixels, its margins and the divider.
    const int line = qCeil(QFontMetricsF(titleFont()).height());
    // A title line of 22 pixels gives 22 + 40 + 1 = 63, and paint() gets the 22 back as 63 - 1 -
    // 40.
    return { option.rect.width(), line + 2 * kTitleMargin + 1 };
}

void ChatPickDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppTheme &theme = AppTheme::current();
    const int pad = ri(Global::pagePadding);
    const auto check = MapRow::Check(index.data(MapRowModel::CheckRole).toInt());
    QPainter &p = *painter;
    p.save();
    const QRect row = MapRowGround::paint(p, option, check, pad);
    const QRect content = row.adjusted(pad, 0, -pad, 0);
    const int avatar = qRound(r(80));
    QuilAvatar::paint(p,
        QRectF(content.left(), content.top() + (content.height() - avatar) / 2, avatar, avatar),
        index.data(MapRowModel::ItemRole).toMap());
    const int left = content.left() + avatar + kTextGap;
    // QRect::right() is the last pixel inside, so the 1 makes the title reach the content's edge.
    const QRect title(left, content.top() + kTitleMargin, content.right() + 1 - left,
        content.height() - 1 - 2 * kTitleMargin);
    const QFont font = titleFont();
    p.setFont(font);
    p.setPen(theme.titleMedium.color);
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(font).elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));
    p.fillRect(QRect(left, content.bottom(), title.width(), 1), theme.divider);
    p.restore();
}
