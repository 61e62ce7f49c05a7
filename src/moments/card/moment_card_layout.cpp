/*
 * Measures a moment's card and answers which part lies under a point. build runs the steps from
 * top to bottom, passing a running y from one to the next, and each step stores its boxes and text
 * layouts in the same object. The head comes first because the avatar's right edge fixes the
 * column for everything below it. Parts that do not apply keep their empty rectangles, which
 * hitTest relies on. The text layouts are kept after measuring, so drawing them uses the same line
 * breaks as the boxes.
 */
#include "moments/card/moment_card_layout.h"

#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "moments/card/moment_card_look.h"
#include "moments/card/moment_image_grid.h"
#include "moments/card/moment_record.h"
#include "shell/components/text_limit_display.h"

#include <QFontMetricsF>
#include <QTextOption>

namespace {

QFont pixelFont(qreal designSize, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    // Qt accepts only pixel sizes above zero, so a very small scale is held at 1.
    f.setPixelSize(qMax(1, qRound(sp(designSize))));
    f.setWeight(weight);
    return f;
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

QFont MomentCardLayout::nameFont()
{
    return pixelFont(30, QFont::DemiBold);
}
QFont MomentCardLayout::timeFont()
{
    return pixelFont(24);
}
QFont MomentCardLayout::textFont()
{
    return pixelFont(30);
}
QFont MomentCardLayout::actionFont()
{
    return pixelFont(26);
}
QFont MomentCardLayout::footerFont()
{
    return pixelFont(26);
}

qreal MomentCardLayout::lay(QTextLayout &layout, qreal width, qreal lineHeight)
{
    QTextOption option;
    // A word or address longer than the line is broken inside, so it cannot run out of its column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Keeps the shaped text after endLayout, which makes later draws of the same layout cheaper.
    layout.setCacheEnabled(true);
    const qreal step = QFontMetricsF(layout.font()).height() * lineHeight;
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax<qreal>(1, width));
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        y += step;
    }
    layout.endLayout();
    return y;
}

QString MomentCardLayout::likerNames(const QVariantList &likers)
{
    QStringList names;
    for (const QVariant &l : likers)
        names.append(MomentRecord::nameOf(l));
    return names.join(QStringLiteral("、"));
}

bool MomentCardLayout::isOwnComment(const QVariantMap &comment, const QString &viewerId)
{
    // Without the first test, an unknown viewer would match a comment that has no `user_id`, as
    // both texts would be empty. Only the comment's side is trimmed.
    return !viewerId.isEmpty()
        && apiText(comment.value(QStringLiteral("user_id"))).trimmed() == viewerId;
}

MomentCardLayout::Text MomentCardLayout::commentLineText(const QVariantMap &comment, qreal width)
{
    QString head = MomentRecord::commentAuthor(comment);
    if (const auto target = MomentRecord::replyTarget(comment))
        head += QLatin1Char(' ') + lg(QStringLiteral("reply to")) + QLatin1Char(' ') + *target;
    head += QStringLiteral(": ");
    const QString content = apiText(comment.value(QStringLiteral("content")));
    Text t;
    t.layout = QSharedPointer<QTextLayout>::create(head + content, footerFont());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(MomentCardLook::nameBlue());
    QTextCharFormat plain;
    plain.setForeground(MomentCardLook::grey());
    // The two ranges meet without a gap: for "Ann: " and "hi" the bold run covers 0 to 4 and the
    // plain one starts at 5 with length 2. They are set before lay because bold letters are wider
    // and can move a line break.
    t.layout->setFormats(
        { { 0, int(head.size()), bold }, { int(head.size()), int(content.size()), plain } });
    t.height = lay(*t.layout, width, 1.35);
    return t;
}

MomentCardLayout MomentCardLayout::build(const QVariantMap &m, const Params &p)
{
    MomentCardLayout l;
    l.mine = p.mine;
    const qreal inset = r(kInset);
    // The height is unknown until all steps have run, so the card starts with 0 and gets its
    // bottom at the end. With a width of 400 and a side margin of 10 it spans x from 10 to 390.
    l.card = QRectF(p.sideMargin, r(kOuterMargin), qMax<qreal>(0, p.width - 2 * p.sideMargin), 0);
    const qreal left = l.card.left() + inset;
    const qreal inner = qMax<qreal>(1, l.card.width() - 2 * inset);
    qreal y = l.layHead(m, left, inner, l.card.top() + inset);
    // The body, the actions and the footer stand under the name column.
    const qreal bodyLeft = l.avatar.right() + r(kHeadGap);
    const qreal bodyWidth = qMax<qreal>(1, left + inner - bodyLeft);
    const qreal bodyTop = y;
    y = l.layText(m, p, bodyLeft, bodyWidth, y);
    y = l.layMedia(m, p, bodyLeft, bodyWidth, y);
    // The body runs from the text's top to the media's bottom, so it contains the toggle, the
    // pictures and the video. hitTest must ask for those first.
    l.body = QRectF(bodyLeft, bodyTop, bodyWidth, qMax<qreal>(0, y - bodyTop));
    y = l.layActions(m, p, bodyLeft, y);
    if (p.withFooter)
        y = l.layFooter(m, p, bodyLeft, bodyWidth, y);
    // The card's bottom includes the inner inset, while `height` also adds the outer margin below,
    // matching the one above the card.
    y += inset;
    l.card.setBottom(y);
    l.height = y + r(kOuterMargin);
    return l;
}

qreal MomentCardLayout::layHead(const QVariantMap &m, qreal left, qreal inner, qreal y)
{
    avatar = QRectF(left, y, r(kAvatar), r(kAvatar));
    name = MomentRecord::nameOf(m.value(QStringLiteral("user")));
    const QFontMetricsF nameFm(nameFont());
    const QFontMetricsF timeFm(timeFont());
    const qreal colLeft = avatar.right() + r(kHeadGap);
    const qreal colHeight = nameFm.height() + r(4) + timeFm.height();
    // Centres the name and time against the avatar: a column of 60 beside an avatar of 72 starts 6
    // lower. A column taller than the avatar starts level with it instead of above it.
    const qreal colTop = y + qMax<qreal>(0, (r(kAvatar) - colHeight) / 2);
    // These points are baselines, as drawText expects, hence the added ascent.
    namePos = QPointF(colLeft, colTop + nameFm.ascent());
    timePos = QPointF(colLeft, colTop + nameFm.height() + r(4) + timeFm.ascent());
    // The time's text is not known here, so room for 18 average characters stands in for it. The
    // result is the wider of that and the name, but no more than the column has left, so empty
    // space further right does not count as the head.
    const qreal colWidth = qMin(inner - (colLeft - left),
        qMax(textWidth(nameFont(), name), timeFm.averageCharWidth() * 18));
    head = avatar.united(QRectF(colLeft, colTop, colWidth, colHeight));
    return avatar.bottom() + r(18);
}

qreal MomentCardLayout::layText(
    const QVariantMap &m, const Params &p, qreal bodyLeft, qreal bodyWidth, qreal y)
{
    const QString content = MomentRecord::contentOf(m);
    if (!content.isEmpty()) {
        const QFont font = textFont();
        const QString expand = lg(QStringLiteral("Expand"));
        const QString collapse = lg(QStringLiteral("Collapse"));
        // The fold depends on the width, so a record must be laid out anew when its row changes
        // width.
        const bool overflow
            = TextLimitDisplay::lineCount(content, font, int(bodyWidth)) > kFoldLines;
        QString shown = content;
        QString label;
        if (overflow) {
            label = p.expanded ? collapse : expand;
            // The shortened text is calculated with " Expand" as its ending, so the label has room
            // within the fold limit. The blank added after either text separates it from the label
            // and keeps the plain colour.
            shown = (p.expanded ? content
                                : TextLimitDisplay::calcShrinkText(content, kFoldLines,
                                    QLatin1Char(' ') + expand, font, int(bodyWidth)))
                + QLatin1Char(' ');
        }
        text.layout = QSharedPointer<QTextLayout>::create(shown + label, font);
        QTextCharFormat plainFormat;
        plainFormat.setForeground(MomentCardLook::text());
        QTextCharFormat toggleFormat;
        toggleFormat.setForeground(AppTheme::current().primary);
        // Without a label the second range has length 0 and colours nothing.
        text.layout->setFormats({ { 0, int(shown.size()), plainFormat },
            { int(shown.size()), int(label.size()), toggleFormat } });
        text.height = lay(*text.layout, bodyWidth, 1.4);
        text.pos = QPointF(bodyLeft, y);
        if (!label.isEmpty()) {
            // The label's box can only be found after lay, when its line is known. Line
            // coordinates start at the layout's own origin, so the body's left edge and y are
            // added to bring them into the row.
            const QTextLine line = text.layout->lineForTextPosition(int(shown.size()));
            if (line.isValid()) {
                const qreal x0 = line.cursorToX(int(shown.size()));
                const qreal x1 = line.cursorToX(int(shown.size() + label.size()));
                toggle
                    = QRectF(bodyLeft + x0, y + line.y(), qMax<qreal>(x1 - x0, 1), line.height());
            }
        }
        y += text.height;
    }
    return y;
}

qreal MomentCardLayout::layMedia(
    const QVariantMap &m, const Params &p, qreal bodyLeft, qreal bodyWidth, qreal y)
{
    const QString videoUrl = MomentRecord::mediaUrl(MomentRecord::videoOf(m));
    if (!videoUrl.isEmpty()) {
        y += r(12);
        video = QRectF(bodyLeft, y, bodyWidth, r(kVideoHeight));
        y = video.bottom();
    }
    const QStringList imagePaths = MomentRecord::imagesOf(m);
    if (!imagePaths.isEmpty()) {
        y += r(12);
        // An address that cannot be used still takes its place in the list, so that picture i and
        // address i belong together.
        for (const QString &raw : imagePaths)
            imageUrls.append(MomentRecord::mediaUrl(raw));
        for (const QRectF &cell :
            MomentImageGrid::cells(int(imagePaths.size()), p.imageArea, bodyWidth))
            images.append(cell.translated(bodyLeft, y));
        // The lowest cell decides where the next part starts, without assuming that it is the last
        // one.
        qreal bottom = y;
        for (const QRectF &c : std::as_const(images))
            bottom = qMax(bottom, c.bottom());
        y = bottom;
    }
    return y;
}

qreal MomentCardLayout::layActions(const QVariantMap &m, const Params &p, qreal bodyLeft, qreal y)
{
    y += r(20);
    const QFont af = actionFont();
    const QFontMetricsF afm(af);
    liked = MomentRecord::isLiked(m);
    likeText = lg(liked ? QStringLiteral("Liked") : QStringLiteral("Like")) + QLatin1Char(' ')
        + MomentRecord::likeCountText(m);
    commentText
        = lg(QStringLiteral("Comment")) + QLatin1Char(' ') + MomentRecord::commentNumText(m);
    // Each action takes a little room around its text, so it is easy to hit.
    const qreal pad = r(8);
    qreal x = bodyLeft;
    // The boxes are wider than the text by 8 on each side, yet they do not overlap: the gap of 30
    // after the like text leaves 14 between the boxes, and the 20 after the comment text leaves 4,
    // in design units.
    like = QRectF(x - pad, y - pad, textWidth(af, likeText) + 2 * pad, afm.height() + 2 * pad);
    x += textWidth(af, likeText) + r(30);
    comment
        = QRectF(x - pad, y - pad, textWidth(af, commentText) + 2 * pad, afm.height() + 2 * pad);
    x += textWidth(af, commentText) + r(20);
    // For another user's moment the box stays empty, which both the painter and hitTest read as no
    // delete action.
    if (p.mine)
        remove = QRectF(x - pad, y - pad, textWidth(af, lg(QStringLiteral("Delete"))) + 2 * pad,
            afm.height() + 2 * pad);
    y += afm.height();

    return y;
}

qreal MomentCardLayout::layFooter(
    const QVariantMap &m, const Params &p, qreal bodyLeft, qreal bodyWidth, qreal y)
{
    const QVariantList likers = MomentRecord::likeUsers(m);
    const QVariantList comments = MomentRecord::comments(m);
    // With nothing to show, y goes back unchanged and the footer stays empty, so no gap is added.
    if (likers.isEmpty() && comments.isEmpty())
        return y;
    y += r(14);
    const qreal fi = r(kFooterInset);
    const qreal fLeft = bodyLeft + fi;
    const qreal fWidth = qMax<qreal>(1, bodyWidth - 2 * fi);
    const qreal top = y;
    qreal fy = y + fi;
    if (!likers.isEmpty()) {
        heart = QRectF(fLeft, fy + r(4), r(kHeart), r(kHeart));
        likeLine.layout = QSharedPointer<QTextLayout>::create(likerNames(likers), footerFont());
        QTextCharFormat blue;
        blue.setForeground(MomentCardLook::nameBlue());
        likeLine.layout->setFormats({ { 0, int(likeLine.layout->text().size()), blue } });
        const qreal lx = heart.right() + r(8);
        // The names wrap in what is left between the heart and the footer's inner right edge.
        likeLine.height = lay(*likeLine.layout, fLeft + fWidth - lx, 1.35);
        likeLine.pos = QPointF(lx, fy);
        // A single line of names may be lower than the heart, so the taller of the two sets the
        // row.
        fy += qMax(likeLine.height, r(kHeart)) + r(8);
    }
    if (!likers.isEmpty() && !comments.isEmpty()) {
        divider = QRectF(fLeft, fy, fWidth, 1);
        fy += 1;
    }
    const QString del = lg(QStringLiteral("Delete"));
    const qreal delWidth = textWidth(footerFont(), del);
    for (const QVariant &c : comments) {
        const QVariantMap cm = c.toMap();
        CommentLine line;
        line.mine = isOwnComment(cm, p.viewerId);
        fy += r(8);
        // An own comment gives up the label's width plus a gap of 12, so its text never runs under
        // "Delete".
        const qreal tw = line.mine ? fWidth - delWidth - r(12) : fWidth;
        line.text = commentLineText(cm, tw);
        line.text.pos = QPointF(fLeft, fy);
        // The line's box spans the full width, including the label, so the delete box lies inside
        // it.
        line.rect = QRectF(fLeft, fy, fWidth, line.text.height);
        if (line.mine)
            line.remove = QRectF(fLeft + fWidth - delWidth, fy, delWidth,
                QFontMetricsF(footerFont()).height() * 1.35);
        fy += line.text.height;
        lines.append(line);
    }
    fy += fi;
    footer = QRectF(bodyLeft, top, bodyWidth, fy - top);
    return fy;
}

MomentCardLayout::Hit MomentCardLayout::hitTest(const QPointF &pos) const
{
    if (!card.contains(pos))
        return {};
    if (head.contains(pos))
        return { Part::head };
    // The empty test must come before the widening: an empty box grown by 4 on each side would
    // become an 8 by 8 target around the origin.
    if (!toggle.isEmpty() && toggle.adjusted(-4, -4, 4, 4).contains(pos))
        return { Part::toggle };
    if (!video.isEmpty() && video.contains(pos))
        return { Part::video };
    for (int i = 0; i < images.size(); ++i) {
        if (images.at(i).contains(pos))
            return { Part::image, i };
    }
    // Reached only when no toggle, video or picture was hit, so this is the space between them or
    // the text itself.
    if (body.contains(pos))
        return { Part::body };
    if (like.contains(pos))
        return { Part::like };
    if (comment.contains(pos))
        return { Part::comment };
    if (!remove.isEmpty() && remove.contains(pos))
        return { Part::remove };
    for (int i = 0; i < lines.size(); ++i) {
        // The delete box is tested before its line, which would otherwise take the tap and start a
        // reply.
        if (!lines.at(i).remove.isEmpty() && lines.at(i).remove.contains(pos))
            return { Part::commentDelete, i };
        if (lines.at(i).rect.contains(pos))
            return { Part::commentLine, i };
    }
    return {};
}
