/*
 * Measures and paints the rows of the contact list, choosing both by the row's kind. Heights are
 * computed without looking at the contact, and paint divides the same insets up again, so a change
 * to one side needs the same change on the other. The header height also sizes the floating
 * header, which keeps the two aligned.
 */
#include "contacts/contact_list_delegate.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_icon.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>

namespace {
using Kind = ContactListModel::Kind;

// The top rows are list cells: 10 units above and below their icon.
constexpr qreal kCellPaddingScaled = 10;

QFont headerFont()
{
    return QuilFont::make(ContactListDelegate::kHeaderFontPx);
}

int footerHeight()
{
    const QFont f = QuilFont::fromStyle(AppTheme::current().bodyLarge);
    // The padding counts twice, above and below, and paint insets the text by the same amount.
    return qCeil(QFontMetricsF(f).height()) + 2 * ri(Global::pagePadding);
}

void drawText(QPainter &p, const QRectF &box, const QString &text, const QFont &font,
    const QColor &color, Qt::Alignment align = Qt::AlignLeft)
{
    p.setFont(font);
    p.setPen(color);
    // Elided to the box's width, so a long name ends in dots instead of running past the edge.
    p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
}
} // namespace

int ContactListDelegate::headerHeight()
{
    // Rounded up so that the font's full height fits between the two insets.
    return qCeil(QFontMetricsF(headerFont()).height() + 2 * kHeaderInset);
}

int ContactListDelegate::heightOf(ContactListModel::Kind kind)
{
    switch (kind) {
    case Kind::groups:
    case Kind::blacklist:
        // kTopInset counts once per row, as the first row has it above and the second below. If
        // r() halves its value, this is 10 + 40 + 2 * 5 = 60.
        return qRound(kTopInset + r(kTopIconScaled) + 2 * r(kCellPaddingScaled));
    case Kind::header:
        return headerHeight();
    case Kind::contact:
        // The last pixel is the divider line. If r(80) is 40, the row is 40 + 2 * 20 + 1 = 81
        // high.
        return qRound(r(kAvatarScaled) + 2 * kContactInset) + 1;
    case Kind::footer:
        return footerHeight();
    }
    return 0;
}

QString ContactListDelegate::footerText(int count)
{
    return lg(QStringLiteral("%count% friends and contacts"),
        { { QStringLiteral("count"), QString::number(count) } });
}

QSize ContactListDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto kind = Kind(index.data(ContactListModel::KindRole).toInt());
    return QSize(option.rect.width(), heightOf(kind));
}

void ContactListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    const AppTheme &theme = AppTheme::current();
    const auto kind = Kind(index.data(ContactListModel::KindRole).toInt());
    const QRectF rect = option.rect;
    // Lit while the pointer is over the row or presses it.
    const bool lit = option.state & (QStyle::State_MouseOver | QStyle::State_Sunken);
    const qreal side = ri(Global::pagePadding);
    // The painter is shared with the rows painted after this one; the restore at the end keeps
    // font, pen and render hint from leaking into them.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case Kind::groups:
    case Kind::blacklist: {
        const bool first = kind == Kind::groups;
        // Cuts the inset off the outer side only, so the two cells touch each other and the page
        // background shows above and below the pair.
        QRectF cell = rect.adjusted(0, first ? kTopInset : 0, 0, first ? 0 : -kTopInset);
        p.fillRect(rect, theme.pageBackground);
        p.fillRect(cell, lit ? theme.highlight : theme.canvas);
        const qreal icon = r(kTopIconScaled);
        const QRectF iconBox(cell.left() + side, cell.center().y() - icon / 2, icon, icon);
        AssetIcon::paint(p, iconBox,
            first ? QStringLiteral("assets/images/group.png")
                  : QStringLiteral("assets/images/blacklist.png"));
        // The gap of 16 shifts the left edge and is taken off the width too, so the title still
        // ends one page padding before the right edge.
        const QRectF title(iconBox.right() + 16, cell.top(),
            cell.right() - side - iconBox.right() - 16, cell.height());
        drawText(p, title, lg(first ? QStringLiteral("Group chats") : QStringLiteral("Blacklist")),
            QuilFont::fromStyle(theme.titleMedium), theme.titleMedium.color);
        break;
    }
    case Kind::header:
        // Nothing is filled here: the view's own base colour, which ContactList sets to the page
        // background, shows behind the letter.
        drawText(p, rect.adjusted(side, kHeaderInset, -side, -kHeaderInset),
            index.data(ContactListModel::InitialRole).toString(), headerFont(),
            theme.titleSmall.color);
        break;
    case Kind::contact: {
        const QVariantMap contact = index.data(ContactListModel::ContactRole).toMap();
        // The row without its divider line; avatar and name are centred in this part.
        const QRectF row = rect.adjusted(0, 0, 0, -1);
        p.fillRect(rect, lit ? theme.highlight : theme.canvas);
        const qreal avatar = r(kAvatarScaled);
        const QRectF avatarBox(row.left() + side, row.center().y() - avatar / 2, avatar, avatar);
        QuilAvatar::paint(p, avatarBox, contact);
        const qreal textLeft = avatarBox.right() + kAvatarGap;
        // The width is counted back from the right padding, so avatar, gap and text share the row
        // whatever its width.
        drawText(p, QRectF(textLeft, row.top(), row.right() - side - textLeft, row.height()),
            contact.value(QStringLiteral("name")).toString(),
            QuilFont::fromStyle(theme.titleMedium), theme.titleMedium.color);
        // For a QRectF, bottom() is top plus height. In a row 81 high it is 80, so the line fills
        // the last pixel, from the name to the right edge.
        p.fillRect(QRectF(textLeft, row.bottom(), rect.right() - textLeft, 1), theme.divider);
        break;
    }
    case Kind::footer: {
        // The count is not a role, so it is read from the model itself. An index of another model,
        // such as a proxy, would show 0.
        const auto *model = qobject_cast<const ContactListModel *>(index.model());
        drawText(p, rect.adjusted(side, side, -side, -side),
            footerText(model ? model->contactCount() : 0), QuilFont::fromStyle(theme.bodyLarge),
            theme.bodyLarge.color, Qt::AlignHCenter);
        break;
    }
    }
    p.restore();
}
