/*
 * Shows one picture of a list at a time on black and turns wheel, mouse and key input into zoom,
 * pan, page turns or closing. The view is held as a page index, a zoom relative to the fitted size
 * and a pan offset from the widget's centre; imageRect() derives the drawn rect from them, so a
 * handler changes these values and calls update(). Pictures come from the shared MediaImageLoader,
 * whose finished signal repaints the page when it concerns the current one.
 */
#include "chat/media/quil_image_gallery.h"

#include "chat/media/media_image_loader.h"
#include "chat/media/media_painters.h"
#include "foundation/ui.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace {
constexpr int kArrowSide = 48;
constexpr int kArrowMargin = 24;
constexpr int kSwipeMin = 80; // logical pixels a swipe must travel to turn the page
// A press may wander this far, across plus down, and still be a click: 4 and 2 make 6, a click; 4
// and 3 make a drag.
constexpr int kClickSlop = 6;
} // namespace

// m_images is declared before m_index, so the list is already moved in when the index is clamped
// to it: 9 in a list of 3 becomes 2. An empty list gives 0, which is no valid position, so readers
// of m_images.at(m_index) check for that first.
QuilImageGallery::QuilImageGallery(QStringList images, int index, QWidget *parent)
    : QWidget(parent)
    , m_images(std::move(images))
    , m_index(m_images.isEmpty() ? 0 : qBound(0, index, int(m_images.size()) - 1))
{
    // Qt no longer erases the background, so paintEvent must cover the whole rect itself, even
    // when the list is empty.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    connect(&MediaImageLoader::instance(), &MediaImageLoader::finished, this,
        [this](const QString &source, bool) {
            if (m_index < count() && m_images.at(m_index) == source)
                update();
        });
    if (!m_images.isEmpty())
        MediaImageLoader::instance().request(m_images.at(m_index));
}

void QuilImageGallery::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    setFocus();
}

// Clamps, so callers may pass m_index - 1 or + 1 at either end: on page 0, -1 becomes 0 and
// returns before zoom and pan are reset.
void QuilImageGallery::setPage(int index)
{
    if (m_images.isEmpty())
        return;
    index = qBound(0, index, count() - 1);
    if (index == m_index)
        return;
    m_index = index;
    m_zoom = 1;
    m_pan = {};
    MediaImageLoader::instance().request(m_images.at(m_index));
    // The neighbours load ahead so a page turn shows its picture at once.
    if (m_index + 1 < count())
        MediaImageLoader::instance().request(m_images.at(m_index + 1));
    update();
}

// The size at zoom 1: shrunk to fit, never enlarged. In an 800 by 600 widget, 1600 by 900 becomes
// 800 by 450 and 300 by 200 stays. An unknown size gives an invalid QSizeF, which imageRect()
// treats as empty.
QSizeF QuilImageGallery::fittedSize() const
{
    if (m_images.isEmpty())
        return {};
    const QSize natural = MediaImageLoader::instance().knownSize(m_images.at(m_index));
    if (!natural.isValid())
        return {};
    QSizeF s = natural;
    if (s.width() > width() || s.height() > height())
        s.scale(size(), Qt::KeepAspectRatio);
    return s;
}

QRectF QuilImageGallery::imageRect() const
{
    const QSizeF s = fittedSize() * m_zoom;
    if (s.isEmpty())
        return {};
    const QPointF c = QRectF(rect()).center() + m_pan;
    return { c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height() };
}

// Limits the pan to the overhang on each side: a picture 1000 wide in an 800 wide widget moves at
// most 100 either way. On an axis where it fits, the limit is 0 and it returns to the centre.
void QuilImageGallery::clampPan()
{
    const QSizeF s = fittedSize() * m_zoom;
    const qreal mx = qMax<qreal>(0, (s.width() - width()) / 2);
    const qreal my = qMax<qreal>(0, (s.height() - height()) / 2);
    m_pan = { qBound(-mx, m_pan.x(), mx), qBound(-my, m_pan.y(), my) };
}

void QuilImageGallery::zoomBy(qreal factor, QPointF at)
{
    const qreal next = qBound<qreal>(1, m_zoom * factor, kMaxZoom);
    if (qFuzzyCompare(next, m_zoom))
        return;
    // Keep the picture's point under `at` where it is.
    const QPointF c = QRectF(rect()).center();
    // Must be taken before m_zoom changes: the offset of `at` from the picture's centre, in zoom 1
    // units. With `at` 100 right of the centre, no pan and zoom going from 1 to 1.25, rel is 100
    // and the new pan is 100 - 125 = -25.
    const QPointF rel = (at - c - m_pan) / m_zoom;
    m_zoom = next;
    m_pan = at - c - rel * m_zoom;
    // The clamp wins over the anchor, so near an edge the point under `at` may still shift.
    clampPan();
    update();
}

QRect QuilImageGallery::previousArrow() const
{
    return { kArrowMargin, height() / 2 - kArrowSide / 2, kArrowSide, kArrowSide };
}

QRect QuilImageGallery::nextArrow() const
{
    return { width() - kArrowMargin - kArrowSide, height() / 2 - kArrowSide / 2, kArrowSide,
        kArrowSide };
}

void QuilImageGallery::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_images.isEmpty())
        return;
    const QString source = m_images.at(m_index);
    auto &loader = MediaImageLoader::instance();
    const QRectF target = imageRect();
    const qreal dpr = devicePixelRatioF();
    QPixmap pm;
    if (!target.isEmpty())
        pm = loader.pixmap(source, (target.size() * dpr).toSize());
    if (!pm.isNull()) {
        pm.setDevicePixelRatio(dpr);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(target, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    } else if (loader.state(source) == MediaImageLoader::State::failed
        || (!source.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
            && !loader.knownSize(source).isValid())) {
        const QSize s = MediaPaint::brokenFileSize(1, qMin(width(), 320));
        MediaPaint::brokenFile(
            p, QRect(QPoint(width() / 2 - s.width() / 2, height() / 2 - s.height() / 2), s), 1);
    } else {
        loader.request(source);
        MediaPaint::spinner(p, rect(), 40, 0);
    }
    if (count() > 1) {
        p.setRenderHint(QPainter::Antialiasing);
        auto arrow = [&p](const QRect &r, bool left, bool enabled) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, enabled ? 60 : 20));
            p.drawEllipse(r);
            QPainterPath path;
            const QPointF c = QRectF(r).center();
            const qreal d = left ? 1 : -1;
            path.moveTo(c + QPointF(d * 5, -10));
            path.lineTo(c + QPointF(-d * 5, 0));
            path.lineTo(c + QPointF(d * 5, 10));
            p.setPen(QPen(QColor(255, 255, 255, enabled ? 230 : 80), 3, Qt::SolidLine, Qt::RoundCap,
                Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        };
        // A dimmed arrow still takes the click: setPage() clamps to the same page, and the gallery
        // does not close.
        arrow(previousArrow(), true, m_index > 0);
        arrow(nextArrow(), false, m_index + 1 < count());
        p.setPen(QColor(255, 255, 255, 220));
        QFont f = font();
        f.setPixelSize(16);
        p.setFont(f);
        p.drawText(QRect(0, height() - 48, width(), 32), Qt::AlignCenter,
            QStringLiteral("%1 / %2").arg(m_index + 1).arg(count()));
    }
}

void QuilImageGallery::wheelEvent(QWheelEvent *e)
{
    // One wheel notch is 120 units. As an exponent, a half notch of 60 zooms by about 1.12, and
    // equal turns up and down cancel out.
    const qreal steps = e->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(1.25, steps), e->position());
    e->accept();
}

void QuilImageGallery::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragged = false;
    m_pressPos = e->pos();
    m_panAtPress = m_pan;
}

void QuilImageGallery::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_pressed)
        return;
    const QPoint d = e->pos() - m_pressPos;
    if (d.manhattanLength() > kClickSlop)
        m_dragged = true;
    if (m_dragged && m_zoom > 1) {
        // Measured from the pan at the press, not step by step, so movement lost to the clamp does
        // not add up.
        m_pan = m_panAtPress + d;
        clampPan();
        update();
    }
}

void QuilImageGallery::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    const QPoint d = e->pos() - m_pressPos;
    if (!m_dragged) {
        if (count() > 1 && previousArrow().contains(e->pos()))
            setPage(m_index - 1);
        else if (count() > 1 && nextArrow().contains(e->pos()))
            setPage(m_index + 1);
        else
            close();
        return;
    }
    // Swipes page only at zoom 1, since a drag on a zoomed picture has already panned it. Moving
    // 100 left and 30 down opens the next page; 100 left and 120 down does nothing.
    if (m_zoom <= 1 && qAbs(d.x()) >= kSwipeMin && qAbs(d.x()) > qAbs(d.y()))
        setPage(m_index + (d.x() < 0 ? 1 : -1));
}

void QuilImageGallery::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Left:
        setPage(m_index - 1);
        break;
    case Qt::Key_Right:
        setPage(m_index + 1);
        break;
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(1.25, QRectF(rect()).center());
        break;
    case Qt::Key_Minus:
        zoomBy(1 / 1.25, QRectF(rect()).center());
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void QuilImageGallery::close()
{
    UI::closePopup(this);
}
