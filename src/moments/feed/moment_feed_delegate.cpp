/*
 * Draws the feed rows directly with a QPainter, without a widget for each row. paint() picks the
 * drawing by the row's kind, and sizeHint() passes on the height the view works out. The header
 * user, the banner count and the footer state are read from the view's fixed() while painting; a
 * card is drawn from the view's cardLayout(), the same layout its hit test uses. What is painted
 * and what can be tapped therefore agree as long as both sides keep using the view's geometry.
 */
#include "moments/feed/moment_feed_delegate.h"

#include "chat/media/media_image_loader.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "moments/card/moment_card_look.h"
#include "moments/card/moment_card_painter.h"
#include "moments/card/moment_record.h"
#include "moments/feed/moment_feed_view.h"
#include "shell/components/asset_icon.h"
#include "shell/components/quil_avatar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

MomentFeedDelegate::MomentFeedDelegate(MomentFeedView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

// The view's headerPersonRect() measures this same text, so the name must be chosen here alone, or
// the tap area would no longer fit the painted name.
QString MomentFeedDelegate::headerName(const QVariantMap &user)
{
    for (const char *key : { "name", "nickName" }) {
        const QString v = apiText(user.value(QLatin1String(key)));
        if (!v.isEmpty())
            return v;
    }
    return lg(QStringLiteral("Me"));
}

QString MomentFeedDelegate::coverUrl(const QVariantMap &user)
{
    return MomentRecord::mediaUrl(apiText(user.value(QStringLiteral("cover"))));
}

// QListView keeps the positions it derives from this size, so a new height takes effect only once
// rowHeightChanged() has been emitted for the row.
QSize MomentFeedDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return QSize(m_view->viewport()->width(), m_view->rowHeight(index));
}

void MomentFeedDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    const QRect rect = option.rect;
    // Hidden rows have no height. Without this return their text and shapes would still be drawn,
    // over the neighbouring rows.
    if (rect.height() <= 0)
        return;
    switch (m_view->feedModel()->kindAt(index.row())) {
    case MomentFeedModel::header:
        paintHeader(p, rect);
        break;
    case MomentFeedModel::banner:
        paintBanner(p, rect);
        break;
    case MomentFeedModel::empty: {
        // The same painter goes on to the next rows, so changes to font and pen are undone by the
        // restore.
        p.save();
        QFont f;
        f.setPixelSize(spi(28));
        p.setFont(f);
        p.setPen(MomentCardLook::grey());
        p.drawText(rect.adjusted(ri(40), 0, -ri(40), 0), Qt::AlignCenter | Qt::TextWordWrap,
            lg(QStringLiteral("No moments yet")));
        p.restore();
        break;
    }
    case MomentFeedModel::card:
        MomentCardPainter::paint(p, rect.topLeft(), m_view->cardLayout(index),
            index.data(MomentFeedModel::RecordRole).toMap(), m_view->currentTime());
        break;
    case MomentFeedModel::footer:
        paintFooter(p, rect);
        break;
    }
}

void MomentFeedDelegate::paintHeader(QPainter &p, const QRect &rect) const
{
    const auto &fixed = m_view->fixed();
    p.save();
    // The cover is centred at its own size and may be larger than the row; the clip keeps it off
    // the first rows below.
    p.setClipRect(rect);
    p.setRenderHint(QPainter::Antialiasing);
    const QString cover = coverUrl(fixed.headerUser);
    bool drawn = false;
    if (!cover.isEmpty()) {
        const qreal dpr = AssetIcon::deviceScale(p);
        // The picture is asked for in device pixels: a header 400 wide on a screen with ratio 2
        // asks for 800. Setting the ratio on the pixmap brings its drawn width back to 400.
        QPixmap pm
            = MediaImageLoader::instance().pixmap(cover, (QSizeF(rect.size()) * dpr).toSize());
        if (!pm.isNull()) {
            pm.setDevicePixelRatio(dpr);
            const QSizeF s = pm.deviceIndependentSize();
            p.drawPixmap(
                QPointF(rect.center().x() - s.width() / 2, rect.center().y() - s.height() / 2), pm);
            drawn = true;
        }
    }
    // Three steps down: the cover, else the bundled picture, else a gradient. AssetIcon::paint()
    // draws and reports in one call, so it must not run once the cover is drawn. A cover that
    // arrives later shows up because the view repaints when the loader finishes.
    if (!drawn
        && !AssetIcon::paint(p, QRectF(rect), QStringLiteral("assets/images/uc_top_bg.png"))) {
        QLinearGradient g(rect.topLeft(), rect.bottomRight());
        g.setColorAt(0, QColor(0xFF3A6073));
        g.setColorAt(1, QColor(0xFF16222A));
        p.fillRect(rect, g);
    }
    // The shade darkens towards the bottom, where the white name stands. Its alpha goes from 0
    // over 13 (0.05 * 255, rounded) to 140 at the lower edge.
    QLinearGradient shade(rect.topLeft(), rect.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(0.65, QColor(0, 0, 0, qRound(0.05 * 255)));
    shade.setColorAt(1, QColor(0, 0, 0, qRound(0.55 * 255)));
    p.fillRect(rect, shade);

    // The view gives this rectangle relative to the header, so it is moved to where the row
    // currently lies in the viewport.
    const QRectF person = m_view->headerPersonRect(rect.width()).translated(rect.topLeft());
    const qreal avatar = r(MomentFeedView::kHeaderAvatar);
    const QRectF avatarBox(person.right() - avatar, person.top(), avatar, avatar);
    QuilAvatar::paint(p, avatarBox, fixed.headerUser);
    const QString name = headerName(fixed.headerUser);
    p.setFont(MomentCardLayout::nameFont());
    // The person rectangle is the name, a gap of 14 and the avatar side by side; taking off the
    // last two leaves just the measured name width.
    const QRectF nameBox(person.left(), person.top(), person.width() - avatar - r(14), avatar);
    // The name is drawn twice: a translucent dark copy 1.5 lower serves as a shadow, so that the
    // white text stays readable on a bright cover.
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(nameBox.translated(0, 1.5), Qt::AlignRight | Qt::AlignVCenter, name);
    p.setPen(Qt::white);
    p.drawText(nameBox, Qt::AlignRight | Qt::AlignVCenter, name);
    p.restore();
}

void MomentFeedDelegate::paintBanner(QPainter &p, const QRect &rect) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect).adjusted(r(30), r(14), -r(30), -r(6));
    QPainterPath path;
    path.addRoundedRect(box, r(14), r(14));
    p.fillPath(path, QColor(0xFFFFFFFF));
    const QColor primary = AppTheme::current().primary;
    const qreal heart = r(30);
    MomentCardPainter::paintHeart(
        p, QRectF(box.left() + r(24), box.center().y() - heart / 2, heart, heart), primary);
    QFont f;
    f.setPixelSize(spi(28));
    p.setFont(f);
    p.setPen(MomentCardLook::text());
    const QString text = lg(QStringLiteral("%count% new likes and comments"),
        { { QStringLiteral("count"), m_view->fixed().bannerCount } });
    // In design units the text starts at 24 + 30 + 16 = 70 from the left of the box. The 60 left
    // free on the right hold the chevron, which spans 27 to 37 from that edge.
    p.drawText(
        box.adjusted(r(24) + heart + r(16), 0, -r(60), 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The chevron.
    const qreal cx = box.right() - r(32), cy = box.center().y(), s = r(10);
    p.setPen(QPen(MomentCardLook::grey(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF(
        { QPointF(cx - s / 2, cy - s), QPointF(cx + s / 2, cy), QPointF(cx - s / 2, cy + s) }));
    p.restore();
}

void MomentFeedDelegate::paintFooter(QPainter &p, const QRect &rect) const
{
    const auto state = m_view->fixed().footer;
    // The row still has a height in this state, as bottom space of the list, but nothing is drawn
    // in it.
    if (state == MomentFeedView::FooterState::none)
        return;
    p.save();
    QFont f;
    f.setPixelSize(spi(24));
    p.setFont(f);
    p.setPen(MomentCardLook::grey());
    const QRect box(rect.left(), rect.top(), rect.width(), rect.height() - ri(30));
    QString text;
    bool spinner = false;
    switch (state) {
    case MomentFeedView::FooterState::loading:
        text = lg(QStringLiteral("Loading..."));
        spinner = true;
        break;
    case MomentFeedView::FooterState::loadingAlone:
        spinner = true;
        break;
    case MomentFeedView::FooterState::more:
        text = lg(QStringLiteral("Pull up to load more"));
        break;
    case MomentFeedView::FooterState::noMore:
        text = lg(QStringLiteral("No more"));
        break;
    case MomentFeedView::FooterState::none:
        break;
    }
    const QFontMetricsF fm(f);
    const qreal spin = r(30);
    const qreal textWidth = fm.horizontalAdvance(text);
    // Spinner, gap and text are centred as one group. With a spinner of 30, a gap of 12 and a text
    // of 100, the total is 142 and the group starts 71 left of the centre. Without a text the gap
    // is left out too.
    const qreal total = (spinner ? spin : 0) + (spinner && !text.isEmpty() ? r(12) : 0) + textWidth;
    qreal x = box.center().x() - total / 2;
    if (spinner) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(MomentCardLook::grey(), 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF arc(x, box.center().y() - spin / 2, spin, spin);
        // Angles are in sixteenths of a degree. The arc starts at the top and the negative span
        // runs 270 degrees clockwise, which leaves the upper left quarter open.
        p.drawArc(arc, 90 * 16, -270 * 16);
        x += spin + r(12);
    }
    if (!text.isEmpty())
        p.drawText(QRectF(x, box.top(), textWidth + 2, box.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}
