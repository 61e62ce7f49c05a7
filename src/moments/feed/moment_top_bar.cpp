/*
 * Paints a bar over the feed by hand, fading from clear with a white arrow to the theme's
 * background with a black one. The scroll progress, 0 to 1, comes from progressFor and reaches the
 * bar through a notifier that publish writes to; the constructor's connection copies it to m_shown
 * and asks for a repaint, and paintEvent derives the colours and opacity from it. A press on the
 * back or Publish area is kept until its release, and one elsewhere is passed to the widget in
 * passTo.
 */
#include "moments/feed/moment_top_bar.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
        a.greenF() + (b.greenF() - a.greenF()) * t, a.blueF() + (b.blueF() - a.blueF()) * t,
        a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// A soft dark shadow under a text or a glyph drawn by `draw` in `color`.
void withShadow(QPainter &p, bool shadow, const QColor &color, const std::function<void()> &draw)
{
    // The shadow pass is undone by restore, so the second draw starts from the unshifted origin.
    // Both pens are set here, so draw must not set one.
    if (shadow) {
        p.save();
        p.translate(0, 1);
        p.setPen(QPen(QColor(0, 0, 0, 90), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        draw();
        p.restore();
    }
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw();
}

} // namespace

// Offset 96 gives 0, 158 gives 62 / 124 = 0.5, and 220 or more gives 1.
qreal MomentTopBar::progressFor(qreal offset)
{
    return qBound<qreal>(0, (offset - kStart) / (kEnd - kStart), 1);
}

bool MomentTopBar::publish(Notifier<qreal> &held, qreal t)
{
    // The move is measured from the last published value, not from the last scroll event, so slow
    // steps add up until they pass 0.008, about one design unit of scrolling.
    if (qAbs(t - held.value()) <= kStep)
        return false;
    held.set(t);
    return true;
}

QColor MomentTopBar::publishColor(qreal t)
{
    const auto &theme = AppTheme::current();
    return mix(theme.primaryLight, theme.primary, qBound<qreal>(0, t, 1));
}

MomentTopBar::MomentTopBar(Notifier<qreal> *progress, bool showPublish, QWidget *parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_showPublish(showPublish)
{
    setFixedHeight(kBarHeight);
    // Without tracking, move events would come only with a button held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    m_shown = progress->value();
    connect(progress, &NotifierBase::changed, this, [this] {
        m_shown = m_progress->value();
        update();
    });
}

QRectF MomentTopBar::backRect() const
{
    return QRectF(0, 0, r(kSide) + 16, kBarHeight);
}

// Has to measure with the same font that paintEvent draws with, or the text and its tap area part
// ways.
QRectF MomentTopBar::publishRect() const
{
    QFont f;
    f.setPixelSize(spi(30));
    f.setWeight(QFont::DemiBold);
    const qreal w = QFontMetricsF(f).horizontalAdvance(lg(QStringLiteral("Publish"))) + 24;
    return QRectF(width() - w - 4, 0, w, kBarHeight);
}

void MomentTopBar::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    raise();
}

void MomentTopBar::paintEvent(QPaintEvent *)
{
    ++m_paints;
    const qreal t = m_shown;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &theme = AppTheme::current();
    QColor bg = theme.background;
    bg.setAlphaF(t);
    p.fillRect(rect(), bg);
    if (t > 0.02) {
        QColor line = theme.divider;
        line.setAlphaF(t * 0.35);
        p.fillRect(QRectF(0, height() - 1, width(), 1), line);
    }
    const QColor fore = mix(Qt::white, Qt::black, t);
    if (showsBack()) {
        const QPointF c(16 + 10, kBarHeight / 2.0);
        withShadow(p, t < 0.35, fore, [&] {
            p.drawPolyline(
                QPolygonF({ c + QPointF(5, -9), c + QPointF(-4, 0), c + QPointF(5, 9) }));
        });
    }
    if (m_showPublish) {
        QFont f;
        f.setPixelSize(spi(30));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QRectF box = publishRect();
        if (t < 0.35) {
            p.setPen(QColor(0, 0, 0, 90));
            p.drawText(box.translated(0, 1), Qt::AlignCenter, lg(QStringLiteral("Publish")));
        }
        p.setPen(publishColor(t));
        p.drawText(box, Qt::AlignCenter, lg(QStringLiteral("Publish")));
    }
    QFont title;
    title.setPixelSize(spi(34));
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    // The opacity stays on the painter for what follows, so the title is drawn last; the arrow and
    // Publish keep full strength at progress 0.
    p.setOpacity(t);
    const QRectF titleBox(r(kSide), 0, qMax<qreal>(0, width() - 2 * r(kSide)), kBarHeight);
    if (t < 0.85) {
        p.setPen(QColor(0, 0, 0, 90));
        p.drawText(titleBox.translated(0, 1), Qt::AlignCenter, lg(QStringLiteral("Moments")));
    }
    p.setPen(fore);
    p.drawText(titleBox, Qt::AlignCenter, lg(QStringLiteral("Moments")));
}

void MomentTopBar::mousePressEvent(QMouseEvent *e)
{
    const QPointF pos = e->position();
    m_pressed = showsBack() && backRect().contains(pos) ? 1
        : m_showPublish && publishRect().contains(pos)  ? 2
                                                        : 0;
    // The rest of the bar lets the list take the press.
    if (m_pressed == 0)
        forward(e);
}

// The position is mapped through global coordinates because the target has its own origin.
// sendEvent delivers at once, so the copy may live on the stack.
void MomentTopBar::forward(QMouseEvent *e)
{
    if (!passTo) {
        e->ignore();
        return;
    }
    const QPointF at = passTo->mapFromGlobal(e->globalPosition());
    QMouseEvent copy(e->type(), at, e->globalPosition(), e->button(), e->buttons(), e->modifiers());
    QCoreApplication::sendEvent(passTo, &copy);
}

void MomentTopBar::mouseReleaseEvent(QMouseEvent *e)
{
    const QPointF pos = e->position();
    const int pressed = m_pressed;
    // Cleared before the callbacks, since onBack may take the page away; no member is touched
    // after they return. A press that began on a button and ended off it does nothing.
    m_pressed = 0;
    if (pressed == 1 && backRect().contains(pos) && onBack)
        onBack();
    else if (pressed == 2 && publishRect().contains(pos) && onPublish)
        onPublish();
    else if (pressed == 0)
        forward(e);
}

void MomentTopBar::mouseMoveEvent(QMouseEvent *e)
{
    const QPointF pos = e->position();
    const bool active = (showsBack() && backRect().contains(pos))
        || (m_showPublish && publishRect().contains(pos));
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
