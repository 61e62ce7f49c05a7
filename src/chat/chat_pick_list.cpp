#include "chat/chat_pick_list.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/units.h"
#include "messaging/variant_text.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_check_box.h"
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

QVariant ChatPickModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatPickRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return VariantText::textOf(row.entry.value(QStringLiteral("title")));
    case EntryRole:
        return row.entry;
    case CheckRole:
        return int(row.check);
    default:
        return {};
    }
}

void ChatPickModel::setEntries(QList<ChatPickRow> rows)
{
    applyRows(
        std::move(rows),
        [](const ChatPickRow &row) {
            return VariantText::textOf(row.entry.value(QStringLiteral("uuid")));
        },
        [](const ChatPickRow &a, const ChatPickRow &b) {
            return a.check == b.check && a.entry == b.entry;
        });
}

QSize ChatPickDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The title's line in whole pixels, its margins and the divider.
    const int line = qCeil(QFontMetricsF(titleFont()).height());
    return { option.rect.width(), line + 2 * kTitleMargin + 1 };
}

void ChatPickDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AppTheme &theme = AppTheme::current();
    const int pad = ri(Global::pagePadding);
    const auto check = ChatPickRow::Check(index.data(ChatPickModel::CheckRole).toInt());
    QPainter &p = *painter;
    p.save();
    QRect row = option.rect;
    if (check != ChatPickRow::Check::none) {
        // The mark stands in front of the row, which never lights: the tap is the mark's.
        const int mark = QuilCheckBox::markSize();
        const QRect box(row.left() + pad, row.top() + (row.height() - mark) / 2, mark, mark);
        QuilCheckBox::paintMark(p, box, check == ChatPickRow::Check::on);
        row.setLeft(box.right() + 1);
        p.fillRect(row, theme.canvas);
    } else {
        const bool lit = option.state & (QStyle::State_MouseOver | QStyle::State_Sunken);
        p.fillRect(row, lit ? theme.highlight : theme.canvas);
    }
    const QRect content = row.adjusted(pad, 0, -pad, 0);
    const int avatar = qRound(r(80));
    QuilAvatar::paint(p,
        QRectF(content.left(), content.top() + (content.height() - avatar) / 2, avatar, avatar),
        index.data(ChatPickModel::EntryRole).toMap());
    const int left = content.left() + avatar + kTextGap;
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
