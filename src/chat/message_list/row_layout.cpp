/*
 * Computes the geometry of a row, relative to its top left corner. footerRow() sizes the history
 * footer. messageRow() places the optional time separator, then either a notice or an avatar with
 * its bubble, working from the left for received messages and from the right for own ones. The
 * bubble's content is measured under a width limit, and the taller of avatar and frame sets the
 * row's height. context() later hands painting the values that match the stored geometry.
 */
#include "chat/message_list/row_layout.h"

#include "chat/bubbles/status_mark.h"

#include <QFontMetrics>

namespace {

constexpr int kSide = 30; // the list's padding and the row's, design units
constexpr int kRowPad = 15;
constexpr int kAvatar = 75;
constexpr int kAvatarGap = 10;
constexpr int kBubblePadX = 30;
constexpr int kBubblePadY = 14;
constexpr int kStatusGap = 15;
// Used without d(), so this one is in logical pixels, unlike the sizes above.
constexpr int kDot = 5;

// The widest frame of a received bubble, and of an own bubble's content (design units; 0: none).
int receivedFrameMax(const QString &type)
{
    if (type == QLatin1String("text") || type == QLatin1String("file"))
        return 650;
    if (type == QLatin1String("voice_call") || type == QLatin1String("video_call"))
        return 500;
    return 0;
}

int ownContentMax(const QString &type)
{
    // These limits leave out the padding, while those of receivedFrameMax() include it: received
    // text has at most 650 - 2 * 30 = 590 units for its content, own text 600.
    if (type == QLatin1String("text"))
        return 600;
    if (type == QLatin1String("voice_call") || type == QLatin1String("video_call"))
        return 450;
    return 0;
}

bool isUnread(const QVariantMap &m)
{
    return StatusMark::statusOf(m) == MessageStatus::unread;
}

} // namespace

QFont RowLayout::separatorFont()
{
    QFont f;
    f.setPixelSize(d(24));
    return f;
}

QFont RowLayout::nameFont()
{
    QFont f;
    f.setPixelSize(12);
    return f;
}

QFont RowLayout::footerFont()
{
    // Logical pixels: at 12 design units "No more" was half the size of the time separators.
    QFont f;
    f.setPixelSize(kFooterTextPx);
    return f;
}

bool RowLayout::isBubbleType(const QString &type)
{
    // A type missing here gets no bubble in messageRow() and is laid out as a notice, even if a
    // content is registered for it.
    static const QStringList types { QStringLiteral("text"), QStringLiteral("sound"),
        QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("file"),
        QStringLiteral("voice_call"), QStringLiteral("video_call") };
    return types.contains(type);
}

RowLayout RowLayout::footerRow(const ChatMessageModel::FooterState &footer, int width)
{
    RowLayout out;
    out.kind = Kind::footer;
    out.key.footer = footer;
    out.key.width = width;
    // The heights must fit what MessageDelegate::paintFooter() draws: nothing for an empty chat, a
    // ring of 20 units with 10 above and below while loading, a small gap when more can be loaded,
    // else the line of text.
    if (!footer.hasMessages)
        out.height = 0;
    else if (footer.loading)
        out.height = d(20) + 2 * d(10);
    else if (footer.hasMore)
        out.height = d(12);
    else
        out.height = QFontMetrics(footerFont()).height() + 2 * kFooterTextPaddingPx;
    return out;
}

BubbleContext RowLayout::context(
    const QString &uuid, RowStateStore *state, BubbleHost *host, int animationMs) const
{
    BubbleContext ctx;
    ctx.uuid = uuid;
    ctx.revision = key.revision;
    ctx.own = own;
    ctx.scale = kScale;
    ctx.textScale = 1;
    // The width of the laid out content, not the larger limit it may have been measured under.
    ctx.maxWidth = content.width();
    ctx.animationMs = animationMs;
    ctx.state = state;
    ctx.host = host;
    return ctx;
}

RowLayout RowLayout::messageRow(const QVariantMap &message, const Inputs &in)
{
    RowLayout out;
    out.key = in.key;
    const int width = in.key.width;
    const QString type = message.value(QStringLiteral("type")).toString();
    out.own = message.value(QStringLiteral("action")).toString() != QLatin1String("receive");
    out.status = StatusMark::statusOf(message);

    int y = 0;
    if (in.key.separator) {
        const int h = QFontMetrics(separatorFont()).height() + 2 * d(10);
        out.separator = QRect(0, 0, width, h);
        y = h;
    }

    const auto noticeKind = NoticeMessage::kindOf(type);
    BubbleContent *bubble
        = (noticeKind || !isBubbleType(type)) ? nullptr : BubbleContents::forType(type);
    // A type for which kindOf() gives no kind keeps its check box, even when it ends up as an
    // unknown notice below.
    const bool tickable = in.key.selectMode && !noticeKind;
    int left = d(kSide);
    if (tickable) {
        out.tick = QRect(left, y + d(34.5), kTickSide, kTickSide);
        // Moves notices and received rows to the right. Own rows keep their right edge and only
        // have less room for the bubble.
        left += kTickSide + kTickGap;
    }
    const int right = width - d(kSide);

    if (!bubble) {
        out.kind = Kind::notice;
        const NoticeMessage::Kind kind = noticeKind.value_or(NoticeMessage::Kind::unknown);
        // At least 1, because a view without a width yet would give a negative one: at width 0,
        // right - left is minus both margins.
        out.notice = NoticeMessage::layout(
            kind, message.value(QStringLiteral("data")).toString(), qMax(1, right - left));
        out.noticeOrigin = QPoint(left, y);
        out.height = y + out.notice.height;
        return out;
    }

    out.bubble = bubble;
    out.frameKind = bubble->frame();
    // Clip content fills its frame to the edge, so its padding is 0.
    const bool clip = out.frameKind == BubbleFrame::Clip;
    const int top = y + d(kRowPad);
    const int avatar = d(kAvatar);
    const int padX = clip ? 0 : d(kBubblePadX);
    const int padY = clip ? 0 : d(kBubblePadY);
    BubbleContext ctx;
    ctx.uuid = in.uuid;
    ctx.revision = in.key.revision;
    ctx.own = out.own;
    ctx.scale = kScale;
    ctx.textScale = 1;
    ctx.state = in.state;
    ctx.host = in.host;

    if (!out.own) {
        out.avatar = QRect(left, top, avatar, avatar);
        const int column = left + avatar + d(kAvatarGap);
        int frameTop = top;
        if (in.key.showNames) {
            const int h = QFontMetrics(nameFont()).height();
            out.name = QRect(column + 7, top, qMax(0, right - column - 7), h);
            frameTop += h + 5;
        }
        const bool dotted = (type == QLatin1String("sound") || type == QLatin1String("video"))
            && isUnread(message);
        // Room is kept for the dot: 6 pixels of gap and 5 of dot make 11, so a bubble of full
        // width still leaves the dot inside the right margin.
        int avail = right - column - (dotted ? kDot + 6 : 0);
        // A limit of 0 from receivedFrameMax() means none, so "sound" in a Bubble frame may use
        // all the room left.
        if (clip)
            avail = qMin(avail, d(600));
        else if (const int box = receivedFrameMax(type))
            avail = qMin(avail, d(box));
        ctx.maxWidth = qMax(1, avail - 2 * padX);
        QSize size = bubble->sizeFor(message, ctx);
        size.setWidth(qMin(size.width(), ctx.maxWidth));
        int frameW = size.width() + 2 * padX;
        // Short content still gets a frame of some width; the content rect below is taken from the
        // widened frame.
        if (!clip)
            frameW = qMax(frameW, d(50));
        else if (type == QLatin1String("image"))
            frameW = qMax(frameW, d(80));
        out.frame = QRect(column, frameTop, frameW, size.height() + 2 * padY);
        out.content = QRect(column + padX, frameTop + padY, frameW - 2 * padX, size.height());
        if (dotted) {
            const int gap = type == QLatin1String("sound") ? 6 : 5;
            // A sound's dot sits at half the frame's height, a video's at its foot: with bottom()
            // at 99 the dot starts at 95 and covers the rows 95 to 99.
            const int dy = type == QLatin1String("sound") ? out.frame.center().y() - kDot / 2
                                                          : out.frame.bottom() - kDot + 1;
            out.dot = QRect(out.frame.right() + 1 + gap, dy, kDot, kDot);
        }
        // bottom() lies inside the rect, so + 1 turns it into a height: a frame at 10 that is 40
        // high has bottom() 49 and ends at 50, before the padding.
        out.height = qMax(out.avatar.bottom(), out.frame.bottom()) + 1 + d(kRowPad);
        return out;
    }

    out.avatar = QRect(right - avatar, top, avatar, avatar);
    const int frameRight = out.avatar.left() - d(kAvatarGap);
    const QSize mark = StatusMark::sizeFor(out.status, kScale);
    // The status mark, its gap and both paddings come off first, so this is already the content's
    // width, while the received branch takes the padding off later.
    int avail = frameRight - left - mark.width() - d(kStatusGap) - 2 * padX;
    if (clip)
        avail = qMin(avail, d(600));
    else if (const int box = ownContentMax(type))
        avail = qMin(avail, d(box));
    ctx.maxWidth = qMax(1, avail);
    QSize size = bubble->sizeFor(message, ctx);
    size.setWidth(qMin(size.width(), ctx.maxWidth));
    // Only types with a limit get a least width, and here it applies to the content, not to the
    // frame as in the received branch.
    if (const int box = ownContentMax(type); box && !clip)
        size.setWidth(qMax(size.width(), d(50)));
    const int frameW = size.width() + 2 * padX;
    out.frame = QRect(frameRight - frameW, top, frameW, size.height() + 2 * padY);
    out.content = QRect(out.frame.left() + padX, top + padY, size.width(), size.height());
    // The mark stands to the left of the frame with its lower edge level with the frame's, in the
    // room set aside above.
    out.status_ = QRect(out.frame.left() - d(kStatusGap) - mark.width(),
        out.frame.bottom() + 1 - mark.height(), mark.width(), mark.height());
    out.height = qMax(out.avatar.bottom(), out.frame.bottom()) + 1 + d(kRowPad);
    return out;
}
