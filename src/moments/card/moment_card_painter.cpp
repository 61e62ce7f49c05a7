/*
 * Draws a card from a finished MomentCardLayout, measuring little itself. paint shifts the painter
 * to the card's row and then goes through head, text, media, actions and footer, using the helpers
 * for pictures, the video box, the heart and the footer. Empty boxes and absent text layouts are
 * how it learns that a part is not there. Each function that alters the painter saves and restores
 * it, so callers find their own state again.
 */
#include "moments/card/moment_card_painter.h"

#include "chat/media/media_image_loader.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "moments/card/moment_card_look.h"
#include "moments/card/moment_time.h"
#include "shell/components/asset_icon.h"
#include "shell/components/quil_avatar.h"

#include <QPainter>
#include <QPainterPath>

namespace MomentCardPainter {

void paintImageCell(QPainter &p, const QRectF &cell, const QString &url, qreal radius)
{
    QPainterPath clip;
    clip.addRoundedRect(cell, radius, radius);
    p.save();
    // Intersecting keeps a clip set by the caller, so a cell half scrolled out of view does not
    // paint beyond it.
    p.setClipPath(clip, Qt::IntersectClip);
    auto &loader = MediaImageLoader::instance();
    const bool failed = url.isEmpty() || loader.state(url) == MediaImageLoader::State::failed;
    QPixmap pm;
    if (!failed) {
        const qreal dpr = AssetIcon::deviceScale(p);
        // The loader is asked for device pixels: a cell of 100 by 80 at a scale of 2 asks for 200
        // by 160. Setting the ratio afterwards makes the picture count as half its pixel size when
        // it is placed.
        pm = loader.pixmap(url, (cell.size() * dpr).toSize());
        if (!pm.isNull())
            pm.setDevicePixelRatio(dpr);
    }
    if (!pm.isNull()) {
        const QSizeF shown = pm.deviceIndependentSize();
        // The picture is centred by its own size, and the clip cuts off what reaches past the
        // cell.
        const QPointF at(
            cell.center().x() - shown.width() / 2, cell.center().y() - shown.height() / 2);
        p.drawPixmap(at, pm);
    } else {
        // A picture still loading and a failed one share the grey box; only the failed one gets
        // the words.
        p.fillRect(cell, MomentCardLook::placeholder());
        if (failed) {
            QFont f;
            f.setPixelSize(qMax(1, qRound(sp(22))));
            p.setFont(f);
            p.setPen(MomentCardLook::grey());
            p.drawText(
                cell, Qt::AlignCenter | Qt::TextWordWrap, lg(QStringLiteral("Image load failed")));
        }
    }
    p.restore();
}

void paintVideoBox(QPainter &p, const QRectF &box)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(box, r(12), r(12));
    p.fillPath(path, MomentCardLook::videoBox());
    const qreal d = r(MomentCardLayout::kPlayIcon);
    const QRectF circle(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
    QColor white(Qt::white);
    white.setAlphaF(0.92);
    p.setPen(QPen(white, qMax<qreal>(1.5, d / 18)));
    p.setBrush(Qt::NoBrush);
    // The inset of d / 12 is more than half the usual pen width of d / 18, so the ring stays
    // inside its square.
    p.drawEllipse(circle.adjusted(d / 12, d / 12, -d / 12, -d / 12));
    QPolygonF tri;
    const QPointF c = circle.center();
    // The triangle reaches 12 to the left and 22 to the right of the centre for d = 100. Its
    // centre of mass is then almost in the middle, at (-12 - 12 + 22) / 3, so it does not look
    // shifted.
    tri << QPointF(c.x() - d * 0.12, c.y() - d * 0.2) << QPointF(c.x() - d * 0.12, c.y() + d * 0.2)
        << QPointF(c.x() + d * 0.22, c.y());
    p.setPen(Qt::NoPen);
    p.setBrush(white);
    p.drawPolygon(tri);
    p.restore();
}

void paintHeart(QPainter &p, const QRectF &b, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath h;
    const qreal w = b.width(), t = b.height();
    // Two mirrored curves run from the lower tip to the notch and back. The points are fractions
    // of the box, so the shape follows any size.
    h.moveTo(b.left() + w / 2, b.top() + t * 0.9);
    h.cubicTo(b.left() - w * 0.1, b.top() + t * 0.45, b.left() + w * 0.15, b.top() - t * 0.05,
        b.left() + w / 2, b.top() + t * 0.28);
    h.cubicTo(b.left() + w * 0.85, b.top() - t * 0.05, b.left() + w * 1.1, b.top() + t * 0.45,
        b.left() + w / 2, b.top() + t * 0.9);
    p.fillPath(h, color);
    p.restore();
}

void paintFooter(QPainter &p, const MomentCardLayout &l)
{
    if (l.footer.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(l.footer, r(10), r(10));
    p.fillPath(box, MomentCardLook::footer());
    if (l.likeLine.layout) {
        paintHeart(p, l.heart, MomentCardLook::nameBlue());
        // The text colours come from the formats set in the layout, not from the painter's pen.
        l.likeLine.layout->draw(&p, l.likeLine.pos);
    }
    if (!l.divider.isEmpty())
        p.fillRect(l.divider, QColor(0xFFE2E2E2));
    // This font serves only the "Delete" labels; it is the one whose width was measured for their
    // boxes.
    p.setFont(MomentCardLayout::footerFont());
    for (const auto &line : l.lines) {
        line.text.layout->draw(&p, line.text.pos);
        if (line.mine) {
            p.setPen(MomentCardLook::red());
            p.drawText(line.remove, Qt::AlignLeft | Qt::AlignVCenter, lg(QStringLiteral("Delete")));
        }
    }
    p.restore();
}

void paint(QPainter &p, const QPointF &origin, const MomentCardLayout &l, const QVariantMap &m,
    const QDateTime &now, bool withBackground, bool daysAgo)
{
    p.save();
    // From here on all coordinates are those of the layout, which knows nothing of where the row
    // stands.
    p.translate(origin);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (withBackground) {
        QPainterPath card;
        card.addRoundedRect(l.card, r(20), r(20));
        p.fillPath(card, AppTheme::current().card);
    }
    QuilAvatar::paint(p, l.avatar, m.value(QStringLiteral("user")).toMap());
    p.setFont(MomentCardLayout::nameFont());
    p.setPen(MomentCardLook::text());
    // The name is cut at the card's inner right edge. The layout stores it in full, so a long one
    // would otherwise run out of the card.
    const qreal nameRoom = l.card.right() - r(MomentCardLayout::kInset) - l.namePos.x();
    p.drawText(l.namePos,
        QFontMetricsF(p.font()).elidedText(l.name, Qt::ElideRight, qMax<qreal>(0, nameRoom)));
    p.setFont(MomentCardLayout::timeFont());
    p.setPen(MomentCardLook::grey());
    const QString created = m.value(QStringLiteral("created_at")).toString();
    p.drawText(l.timePos,
        daysAgo ? MomentTime::feedText(created, now) : MomentTime::plainText(created, now));
    if (l.text.layout)
        l.text.layout->draw(&p, l.text.pos);
    if (!l.video.isEmpty())
        paintVideoBox(p, l.video);
    // An index without an address gives "", which paintImageCell shows as failed.
    for (int i = 0; i < l.images.size(); ++i)
        paintImageCell(p, l.images.at(i), l.imageUrls.value(i), r(8));
    p.setFont(MomentCardLayout::actionFont());
    const qreal pad = r(8);
    p.setPen(l.liked ? AppTheme::current().primary : MomentCardLook::grey());
    // Takes back the padding that the layout added for tapping, so the words start in line with
    // the body. The same value of 8 must be used in both places.
    p.drawText(l.like.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignVCenter, l.likeText);
    p.setPen(MomentCardLook::grey());
    p.drawText(
        l.comment.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignVCenter, l.commentText);
    if (!l.remove.isEmpty()) {
        p.setPen(MomentCardLook::red());
        p.drawText(l.remove.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignVCenter,
            lg(QStringLiteral("Delete")));
    }
    paintFooter(p, l);
    p.restore();
}

} // namespace MomentCardPainter
