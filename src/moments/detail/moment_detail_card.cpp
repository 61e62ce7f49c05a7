/*
 * Shows one moment as a widget whose painting, height and mouse hits come from the same
 * MomentCardLayout. The layout is cached and rebuilt on demand after the record, the expansion or
 * the size changes. A press remembers what it hit and starts a timer; the release becomes a tap if
 * it lands on the same hit and no long press was reported.
 */
#include "moments/detail/moment_detail_card.h"

#include "chat/media/media_image_loader.h"
#include "foundation/global.h"
#include "foundation/units.h"
#include "moments/card/moment_card_painter.h"
#include "shell/components/avatar_image_loader.h"

#include <QMouseEvent>
#include <QPainter>

MomentDetailCard::MomentDetailCard(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hover.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_longPress.setSingleShot(true);
    // Only comment lines have a long press. Holding any other part leaves m_longPressed false, so
    // its release still counts as a tap.
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed.part == MomentCardLayout::Part::commentLine) {
            m_longPressed = true;
            emit commentLongPressed(m_pressed.index);
        }
    });
    connect(&MediaImageLoader::instance(), &MediaImageLoader::finished, this, [this] { update(); });
    connect(
        &AvatarImageLoader::instance(), &AvatarImageLoader::finished, this, [this] { update(); });
}

qreal MomentDetailCard::imageAreaFor(qreal windowWidth)
{
    return windowWidth / kDesignUnit - 2 * Global::pagePadding - 48;
}

// m_expanded is left as it is, so a card opened by the user stays open when its record is
// refreshed.
void MomentDetailCard::setMoment(const QVariantMap &moment, bool mine, const QString &viewerId)
{
    m_moment = moment;
    m_mine = mine;
    m_viewerId = viewerId;
    m_layout.reset();
    updateGeometry();
    update();
}

MomentCardLayout MomentDetailCard::layoutFor(int width) const
{
    MomentCardLayout::Params p;
    p.width = width;
    p.sideMargin = 0;
    const QWidget *w = window();
    p.imageArea = imageAreaFor(w ? w->width() : width);
    p.expanded = m_expanded;
    p.mine = m_mine;
    p.viewerId = m_viewerId;
    return MomentCardLayout::build(m_moment, p);
}

const MomentCardLayout &MomentDetailCard::cardLayout() const
{
    // Width is the only input compared here; whoever changes another one must reset m_layout. The
    // returned reference lasts until the next reset or rebuild.
    if (!m_layout || m_layoutWidth != width()) {
        m_layout = layoutFor(width());
        m_layoutWidth = width();
    }
    return *m_layout;
}

int MomentDetailCard::heightForWidth(int width) const
{
    // m_layoutWidth survives a reset, so the width alone does not prove that a layout exists.
    // Other widths are measured without touching the cache, and rounding up keeps a fractional
    // last pixel row visible.
    if (width == m_layoutWidth && m_layout)
        return qCeil(m_layout->height);
    return qCeil(layoutFor(width).height);
}

QSize MomentDetailCard::sizeHint() const
{
    const int w = width() > 0 ? width() : ri(690);
    return QSize(w, heightForWidth(w));
}

void MomentDetailCard::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    m_layout.reset();
}

void MomentDetailCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A set `now` replaces the clock; the last argument turns off the "days ago" wording.
    MomentCardPainter::paint(p, QPointF(0, 0), cardLayout(), m_moment,
        now.value_or(QDateTime::currentDateTime()), true, false);
}

void MomentDetailCard::tap(MomentCardLayout::Hit hit)
{
    if (hit.part == MomentCardLayout::Part::toggle) {
        m_expanded = !m_expanded;
        m_layout.reset();
        // The new height has to reach the parent layout; a repaint alone would draw into the old
        // size.
        updateGeometry();
        update();
        return;
    }
    if (hit.part != MomentCardLayout::Part::none && hit.part != MomentCardLayout::Part::body)
        emit tapped(hit);
}

void MomentDetailCard::mousePressEvent(QMouseEvent *e)
{
    m_pressed = e->button() == Qt::LeftButton ? cardLayout().hitTest(e->position())
                                              : MomentCardLayout::Hit();
    m_longPressed = false;
    if (m_pressed.part != MomentCardLayout::Part::none)
        m_longPress.start(500);
}

void MomentDetailCard::mouseMoveEvent(QMouseEvent *e)
{
    const auto hit = cardLayout().hitTest(e->position());
    const bool active
        = hit.part != MomentCardLayout::Part::none && hit.part != MomentCardLayout::Part::body;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Leaving the pressed spot cancels the long press, but m_pressed stays, so coming back before
    // the release still makes a tap.
    if (!(hit == m_pressed))
        m_longPress.stop();
}

void MomentDetailCard::mouseReleaseEvent(QMouseEvent *e)
{
    m_longPress.stop();
    const auto hit = cardLayout().hitTest(e->position());
    // Copied and cleared before tap(), so slots run by its signal find no press pending.
    const auto pressed = m_pressed;
    m_pressed = {};
    if (e->button() == Qt::LeftButton && !m_longPressed && hit == pressed)
        tap(hit);
    m_longPressed = false;
}
