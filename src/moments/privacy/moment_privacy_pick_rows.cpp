/*
 * Turns a list of friends into tickable rows and paints them by hand. setFriends stores a map and
 * a check state for each friend; data serves the id and the tick through two roles of its own, and
 * the delegate reads the tick, the map and the name back to draw the row. The id behind the tick
 * and the id served for a row come from the same friend picker function, so they stay comparable.
 * sizeHint and paint share the pixel constants and have to change together.
 */
#include "moments/privacy/moment_privacy_pick_rows.h"

#include "moments/privacy/moment_privacy_friend_picker.h"
#include "shell/components/quil_avatar.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

// Lengths in pixels, as the rows' layouts gave them.
constexpr int kAvatar = 80;
constexpr int kRowPad = 4; // above and below the row's content
constexpr int kGap = 6; // between the mark, the avatar and the name, and between rows
constexpr int kMarkPixels = 20;

QFont markFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(kMarkPixels);
    return f;
}

QString markText(bool on)
{
    return on ? QStringLiteral("●") : QStringLiteral("○");
}

} // namespace

MomentPrivacyPickModel::MomentPrivacyPickModel(QObject *parent)
    : MapRowModel({}, {}, parent)
{
}

QString MomentPrivacyPickModel::idOf(const QVariantMap &item) const
{
    return MomentPrivacyFriendPicker::friendId(item);
}

QString MomentPrivacyPickModel::titleOf(const QVariantMap &item) const
{
    return MomentPrivacyFriendPicker::friendLabel(item);
}

QVariant MomentPrivacyPickModel::data(const QModelIndex &index, int role) const
{
    if (role < FirstOwnRole)
        return MapRowModel::data(index, role);
    // An invalid index, or one with a parent, gives an empty QVariant before its row number can
    // reach m_rows.at.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MapRow &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return idOf(row.item);
    case CheckedRole:
        return row.check == MapRow::Check::on;
    default:
        return {};
    }
}

void MomentPrivacyPickModel::setFriends(const QVariantList &friends, const QStringList &selection)
{
    QList<MapRow> rows;
    rows.reserve(friends.size());
    for (const QVariant &v : friends) {
        QVariantMap f = v.toMap();
        // A friend whose title is absent or null takes the name as title, so the map handed to the
        // avatar painter carries one. A title that is present but empty is left alone.
        const auto title = f.constFind(QStringLiteral("title"));
        if ((title == f.constEnd() || title->isNull()) && f.contains(QStringLiteral("name")))
            f.insert(QStringLiteral("title"), f.value(QStringLiteral("name")));
        // Worked out before the append, which moves f away.
        const bool on = selection.contains(MomentPrivacyFriendPicker::friendId(f));
        rows.append({ std::move(f), on ? MapRow::Check::on : MapRow::Check::off });
    }
    setItems(std::move(rows));
}

QSize MomentPrivacyPickDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Each row but the last keeps the gap to the next under it.
    const bool last = index.row() == index.model()->rowCount() - 1;
    // With these constants a row is 4 + 80 + 4 + 6 = 94 high, and the last one 88.
    return { option.rect.width(), kRowPad + kAvatar + kRowPad + (last ? 0 : kGap) };
}

void MomentPrivacyPickDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    p.save();
    const QRect row = option.rect;
    const int top = row.top() + kRowPad;
    const bool on = index.data(MomentPrivacyPickModel::CheckedRole).toBool();
    const QFont mark = markFont(option.font);
    const QString markShown = markText(on);
    const int markWidth = QFontMetrics(mark)
                              .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, markShown)
                              .width();
    const QRect markBox(row.left(), top, markWidth, kAvatar);
    p.setFont(mark);
    p.setPen(on ? QColor(0xFF1E88E5) : QColor(0xFFBDBDBD));
    p.drawText(markBox, Qt::AlignLeft | Qt::AlignVCenter, markShown);

    // QRect::right() is left + width - 1, hence the + 1: for a row starting at 0 with a mark 20
    // wide, the avatar starts at 26 and the name at 26 + 80 + 6 = 112.
    const int avatarLeft = markBox.right() + 1 + kGap;
    QuilAvatar::paint(p, QRectF(avatarLeft, top, kAvatar, kAvatar),
        index.data(MomentPrivacyPickModel::ItemRole).toMap());

    const int nameLeft = avatarLeft + kAvatar + kGap;
    const QRect name(nameLeft, top, row.right() + 1 - nameLeft, kAvatar);
    // Cuts a long name at the row's right edge; the restore below lifts the clip again.
    p.setClipRect(name);
    p.setFont(option.font);
    p.setPen(option.palette.color(QPalette::WindowText));
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    p.restore();
}
