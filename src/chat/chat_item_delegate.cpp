/*
 * Turns a chat summary into a painted row: paint() takes the map from the model, has ChatItem work
 * out texts and marks against the clock, and hands both to the static paintRow(). The row's lines
 * go through laidOut(), whose cache serves measuring and drawing alike. rowHeight() and paintRow()
 * add up the same gaps and font heights, so a change to the vertical layout has to be made in
 * both. The caches are plain statics without a lock, which ties painting to one thread. A painted
 * sending row is reported through a callback, so the owner knows to keep the spinner moving.
 */
#include "chat/chat_item_delegate.h"

#include "chat/chat_item.h"
#include "chat/chat_list_model.h"
#include "foundation/app_theme.h"
#include "foundation/bidi_text.h"
#include "foundation/units.h"
#include "shell/components/asset_icon.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <algorithm>

namespace {

const QString kGroupMark = QStringLiteral("assets/images/group_chat_ico.png");
const QString kBell = QStringLiteral("assets/images/notifications_off.png");

// Each key has to belong to the font beside it: heightOf() and laidOut() look up by key and would
// otherwise hand back another font's result.
struct Fonts {
    QFont title, time, content, badge;
    QString titleKey, timeKey, contentKey, badgeKey;
    qreal titleHeight, contentHeight;
};

// A font's line height by its key: metrics are looked up in the font database, under its lock,
// and each row of each frame asks for them.
qreal heightOf(const QFont &font, const QString &key)
{
    static QHash<QString, qreal> heights;
    const auto it = heights.constFind(key);
    if (it != heights.cend())
        return *it;
    return *heights.insert(key, QFontMetricsF(font).height());
}

// Read from the current theme on each call, so a theme change needs no reset here; the new fonts
// bring new keys, and with them new cache entries.
Fonts fonts()
{
    const AppTheme &t = AppTheme::current();
    Fonts f;
    f.title = QuilFont::fromStyle(t.titleMedium);
    f.time = QuilFont::fromStyle(t.bodySmall);
    f.content = QuilFont::fromStyle(t.bodyMedium);
    f.badge = QuilFont::make(sp(20), QFont::DemiBold);
    f.titleKey = f.title.key();
    f.timeKey = f.time.key();
    f.contentKey = f.content.key();
    f.badgeKey = f.badge.key();
    f.titleHeight = heightOf(f.title, f.titleKey);
    f.contentHeight = heightOf(f.content, f.contentKey);
    return f;
}

// Shaping text is most of a row's paint, and a scrolled list paints the same rows again and
// again: each line is laid out once per text, font and width, and drawn from its glyphs after.
struct LineKey {
    QString text;
    QString font;
    int width; // quarter pixels; -1: not cut
    bool operator==(const LineKey &) const = default;
};

size_t qHash(const LineKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.text, k.font, k.width);
}

constexpr qsizetype kCachedLines = 4096;

// Swaps each break for one space and so keeps the length: CR LF becomes two spaces. A break left
// in would make the laid out text more than one line high.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return text;
}

// Gives one prepared line, cut to `width`, or uncut when `width` is negative. The key holds the
// width in quarter pixels: 100.1 gives 400.4, rounded to 400, and so shares the line made for
// 100.0.
QStaticText laidOut(const QString &text, const QFont &font, const QString &fontKey, qreal width)
{
    static QHash<LineKey, QStaticText> cache;
    const LineKey key { text, fontKey, width < 0 ? -1 : qRound(width * 4) };
    const auto it = cache.constFind(key);
    if (it != cache.cend())
        return *it;
    // The cache is emptied as a whole once it holds 4096 lines; rows still in view are laid out
    // again at their next paint.
    if (cache.size() >= kCachedLines)
        cache.clear();
    const QString single = oneLine(text);
    QStaticText line(
        width < 0 ? single : BidiText::elidedIsolated(single, QFontMetricsF(font), width));
    // By default Qt guesses the format, and a message that looks like HTML would be drawn as rich
    // text.
    line.setTextFormat(Qt::PlainText);
    // Lays the text out for this font now, because callers read size() before anything is drawn.
    line.prepare(QTransform(), font);
    cache.insert(key, line);
    return line;
}

qreal advanceOf(const QString &text, const QFont &font, const QString &fontKey)
{
    return laidOut(text, font, fontKey, -1).size().width();
}

// Only the horizontal flag of `align` counts. Nothing is cut or clipped here, so the line has to
// fit the box already.
void drawLaidOut(QPainter &p, const QRectF &box, const QStaticText &line, const QFont &font,
    const QString &fontKey, const QColor &color, Qt::Alignment align)
{
    const QSizeF size = line.size();
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - size.width();
    else if (align & Qt::AlignHCenter)
        x = box.center().x() - size.width() / 2;
    p.setFont(font);
    p.setPen(color);
    // Centred on the font's height, as a single line of drawn text is.
    const qreal height = heightOf(font, fontKey);
    p.drawStaticText(QPointF(x, box.center().y() - height / 2), line);
}

void drawLine(QPainter &p, const QRectF &box, const QString &text, const QFont &font,
    const QString &fontKey, const QColor &color, Qt::Alignment align = Qt::AlignLeft)
{
    // A negative width must not get through: laidOut() would take it as "not cut" and the full
    // text would run over its neighbours.
    if (text.isEmpty() || box.width() <= 0)
        return;
    drawLaidOut(p, box, laidOut(text, font, fontKey, box.width()), font, fontKey, color, align);
}

// `phase` may keep growing, as it is taken modulo 12: step 13 looks like step 1. Qt measures arcs
// in sixteenths of a degree, anticlockwise, so the negative start turns the gap clockwise.
void drawSpinner(QPainter &p, const QRectF &box, int phase)
{
    const qreal pen = qMax<qreal>(1.2, box.width() / 7);
    p.setPen(
        QPen(QColor::fromRgba(ChatItemDelegate::kSpinnerGrey), pen, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The stroke reaches half a pen beyond the arc; the inset of a full pen keeps it inside the
    // box.
    const QRectF ring = box.adjusted(pen, pen, -pen, -pen);
    // A quarter gap turning by 30 degrees a step.
    p.drawArc(ring, -(phase % 12) * 30 * 16, 270 * 16);
}

// A white exclamation mark on a disc: in a box 20 high the stroke runs from 5 to 11.6 and the dot
// sits at 15.2. With a round cap drawPoint() paints a spot as wide as the pen.
void drawError(QPainter &p, const QRectF &box)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(ChatItemDelegate::kErrorRed));
    p.drawEllipse(box);
    p.setPen(QPen(Qt::white, qMax<qreal>(1.2, box.width() / 8), Qt::SolidLine, Qt::RoundCap));
    const qreal cx = box.center().x();
    p.drawLine(
        QPointF(cx, box.top() + box.height() * 0.25), QPointF(cx, box.top() + box.height() * 0.58));
    p.drawPoint(QPointF(cx, box.top() + box.height() * 0.76));
}

} // namespace

ChatItemDelegate::ChatItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// The taller of the avatar and the text column, whose last 1 is the divider's pixel. Rounding up
// keeps a fractional font height from being cropped.
int ChatItemDelegate::rowHeight()
{
    const Fonts f = fonts();
    const qreal column
        = r(kTopGap) + f.titleHeight + r(kLineGap) + f.contentHeight + r(kBottomGap) + 1;
    return qCeil(qMax(r(kAvatarSize), column));
}

QSize ChatItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return { option.rect.width(), rowHeight() };
}

// The empty check spares working out a chat key for each painted row while no chat is open.
bool ChatItemDelegate::isSelected(const QVariantMap &chat) const
{
    return !m_openChats.isEmpty() && m_openChats.contains(ChatItem::chatKeyOf(chat));
}

void ChatItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariantMap chat = index.data(ChatListModel::ChatRole).toMap();
    const ChatItem item = ChatItem::of(chat, m_clock ? m_clock() : QDateTime::currentDateTime());
    // A pressed row keeps the hover look.
    const bool hovered = option.state & (QStyle::State_MouseOver | QStyle::State_Sunken);
    const bool selected = isSelected(chat);
    paintRow(*painter, option.rect, chat, item, hovered, selected, m_spinnerPhase);
    if (item.mark == ChatItem::StatusMark::sending && m_onSpinner)
        m_onSpinner();
}

void ChatItemDelegate::paintRow(QPainter &p, const QRectF &rect, const QVariantMap &chat,
    const ChatItem &item, bool hovered, bool selected, int spinnerPhase)
{
    const AppTheme &t = AppTheme::current();
    const Fonts f = fonts();
    // The view goes on painting other rows with the same painter, so its state is put back at the
    // end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Hover and selection win over the pinned ground.
    QColor ground = t.canvas;
    if (hovered || selected)
        ground = t.highlight;
    else if (item.pinned)
        ground = QColor::fromRgba(kPinnedGround);
    p.fillRect(rect, ground);

    // Avatar, with the group mark on a white plate at its bottom right.
    const qreal avatar = r(kAvatarSize);
    const QRectF avatarBox(
        rect.left() + r(kLeftGap), rect.center().y() - avatar / 2, avatar, avatar);
    QuilAvatar::paint(p, avatarBox, chat);
    if (item.group) {
        const qreal mark = r(kGroupMarkSize);
        const qreal pad = r(kGroupMarkPadding);
        // In design units the plate is 24 + 2 * 4 = 32 wide, and its bottom right corner lies on
        // that of the avatar box.
        const QRectF plate(avatarBox.right() - mark - 2 * pad, avatarBox.bottom() - mark - 2 * pad,
            mark + 2 * pad, mark + 2 * pad);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(plate, pad * 1.5, pad * 1.5);
        // A save of its own, so that the clip ends with the mark; otherwise the texts drawn later
        // would be clipped to it too.
        p.save();
        QPainterPath clip;
        const QRectF markBox = plate.adjusted(pad, pad, -pad, -pad);
        clip.addRoundedRect(markBox, pad, pad);
        p.setClipPath(clip, Qt::IntersectClip);
        AssetIcon::paint(p, markBox, kGroupMark);
        p.restore();
    }

    // The text column.
    const qreal left = avatarBox.right() + r(kAvatarGap);
    const qreal right = rect.right() - r(kRightGap);
    const qreal width = right - left;
    // Centres the column when the avatar makes the row taller: a row of 160 with a column of 120
    // leaves 40, so the column starts 20 down and the title follows after the top gap.
    const qreal titleTop = rect.top()
        + (rect.height()
              - (r(kTopGap) + f.titleHeight + r(kLineGap) + f.contentHeight + r(kBottomGap) + 1))
            / 2
        + r(kTopGap);
    // The time is laid out first and never cut; the title gets what it leaves.
    const QStaticText time = laidOut(item.time, f.time, f.timeKey, -1);
    const qreal timeWidth = item.time.isEmpty() ? 0 : time.size().width();
    if (timeWidth > 0)
        drawLaidOut(p, QRectF(right - timeWidth, titleTop, timeWidth, f.titleHeight), time, f.time,
            f.timeKey, t.bodySmall.color, Qt::AlignRight);
    const qreal titleWidth = width - (timeWidth > 0 ? timeWidth + r(kTitleTimeGap) : 0);
    drawLine(p, QRectF(left, titleTop, titleWidth, f.titleHeight), item.title, f.title, f.titleKey,
        t.titleMedium.color);

    // Content line: from the right the bell, the badge, then the content part.
    const qreal lineTop = titleTop + f.titleHeight + r(kLineGap);
    const qreal lineMid = lineTop + f.contentHeight / 2;
    // The right edge of the space still free; each part drawn from the right moves it left.
    qreal end = right;
    if (item.muted) {
        const qreal bell = r(kBellSize);
        AssetIcon::paint(p, QRectF(end - bell, lineMid - bell / 2, bell, bell), kBell);
        end -= bell;
    }
    // Both gaps are taken off even without a bell or badge, so the content then ends 15 + 30 = 45
    // design units before `right`.
    end -= r(kBadgeBellGap);
    if (item.badge == ChatItem::Badge::count) {
        const QStaticText badge = laidOut(item.badgeText, f.badge, f.badgeKey, -1);
        // The width is never below the height, so a single digit sits in a circle while "99+"
        // stretches it to a pill.
        const qreal h = qMax<qreal>(r(32), badge.size().height());
        const qreal w = qMax(h, badge.size().width() + r(16));
        const QRectF pill(end - w, lineMid - h / 2, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(item.badgeMuted ? kBadgeGrey : kBadgeRed));
        p.drawRoundedRect(pill, h / 2, h / 2);
        drawLaidOut(p, pill, badge, f.badge, f.badgeKey, Qt::white, Qt::AlignHCenter);
        end -= w;
    } else if (item.badge == ChatItem::Badge::dot) {
        const qreal d = r(kDotSize);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kBadgeRed));
        p.drawEllipse(QRectF(end - d, lineMid - d / 2, d, d));
        end -= d;
    }
    end -= r(kContentBadgeGap);

    qreal x = left;
    if (!item.senderPrefix.isEmpty()) {
        // The smallest of the text's own width, the fixed maximum and the room left. The floor of
        // 0 keeps a crowded row from moving `x` to the left.
        const qreal w = std::min({ advanceOf(item.senderPrefix, f.content, f.contentKey),
            r(kPrefixMaxWidth), qMax<qreal>(0, end - x) });
        // The name alone is isolated: the colon stays after it, whatever the name holds.
        drawLine(p, QRectF(x, lineTop, w, f.contentHeight),
            BidiText::isolated(item.senderName) + QStringLiteral(": "), f.content, f.contentKey,
            t.bodyMedium.color);
        x += w;
    }
    // The mark is left out when the room is too tight: with a content height of 20 it measures 16
    // and needs more than 20 free.
    if (item.mark != ChatItem::StatusMark::none && end - x > f.contentHeight) {
        const qreal s = f.contentHeight * 0.8;
        const QRectF markBox(x, lineMid - s / 2, s, s);
        if (item.mark == ChatItem::StatusMark::sending)
            drawSpinner(p, markBox, spinnerPhase);
        else
            drawError(p, markBox);
        x += s + r(8);
    }
    // The preview takes the rest, which may be nothing or negative by now; drawLine() then draws
    // nothing.
    drawLine(p, QRectF(x, lineTop, end - x, f.contentHeight), item.preview, f.content, f.contentKey,
        t.bodyMedium.color);

    // The divider under the text column.
    p.fillRect(QRectF(left, rect.bottom() - 1, rect.right() - left, 1), t.divider);
    p.restore();
}
