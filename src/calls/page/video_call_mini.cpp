/*
 * Draws a running call as a small window that can be dragged, and reports a tap. It follows the
 * engine as the full page does, keeping its own copy of state, seconds and readiness, but reads
 * which picture is big and which camera is used from the engine at each paint. Each paint also
 * reports the painted sizes to the streams, and hiding withdraws them. After a drag the resting
 * place is stored in the caller.
 */
#include "calls/page/video_call_mini.h"

#include "calls/call_device.h"
#include "calls/page/call_page.h"
#include "calls/page/call_picture.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "shell/components/asset_icon.h"
#include "shell/components/dot_spinner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
// The voice call's mark: the composer's voice call glyph, in the theme's colour.
const QString kCallIcon = QStringLiteral("assets/images/voice_call2.png");
} // namespace

VideoCallMini::VideoCallMini(CallDevice &device, QWidget *parent)
    : QWidget(parent)
    , m_device(device)
{
    QuilCall &e = device.engine();
    m_connectState = e.connectState;
    m_seconds = e.seconds;
    m_isConnected = e.connectState == ConnectState::connected;
    readReadiness();
    if (e.isVideo) {
        const int w = 160;
        // The box takes the parent's shape: 1600 by 1000 gives 160 by 100, while 1600 by 500 would
        // give 50 and is raised to 90. Without a usable parent the height is 120.
        const int h = parent && parent->width() > 0 ? w * parent->height() / parent->width() : 120;
        setFixedSize(w, std::max(h, 90));
    } else {
        setFixedSize(80, 80);
    }
    setCursor(Qt::PointingHandCursor);
    m_spinner = new DotSpinner(Qt::white, 10, 1400, this);
    refreshSpinner();
    // Both streams trigger repaints because a connected video call paints both pictures in this
    // one widget.
    connect(&e.localRenderer, &VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
    connect(&e.peerRenderer, &VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
    e.follow(
        this,
        [this](int s) {
            m_seconds = s;
            update();
        },
        [this](ConnectState state) { onState(state); });
}

void VideoCallMini::readReadiness()
{
    m_localReady = m_device.engine().localReady;
    m_peerReady = m_device.engine().peerReady;
}

void VideoCallMini::onState(ConnectState state)
{
    m_connectState = state;
    // Readiness is read again also on connecting and connected: the peer's picture arrives with
    // the connecting state and must show without a trip through the call page.
    if (state == ConnectState::open || state == ConnectState::connecting
        || state == ConnectState::connected)
        readReadiness();
    if (state == ConnectState::connected)
        m_isConnected = true;
    if (state == ConnectState::closed) {
        // Unlike the page, this window does not delete itself; it leaves the ending to the caller
        // and skips the repaint.
        m_device.caller().close();
        return;
    }
    refreshSpinner();
    update();
}

QString VideoCallMini::statusText() const
{
    // Failure comes first. A callee reads "Connecting" otherwise, a caller "Calling" until the
    // connecting state; once connected, paintEvent() shows the time instead.
    if (m_connectState == ConnectState::fail)
        return lg(QStringLiteral("Connect failed"));
    if (m_connectState == ConnectState::connecting || !m_device.engine().isSender)
        return lg(QStringLiteral("Connecting"));
    return lg(QStringLiteral("Calling"));
}

void VideoCallMini::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QuilCall &e = m_device.engine();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    // The clip stays set for all that follows, so fills and pictures are cut to the rounded
    // corners as well.
    p.setClipPath(clip);
    const QString text = m_isConnected ? CallPage::timeText(m_seconds) : statusText();
    const QColor red(0xE5, 0x48, 0x4D);
    // A voice call is done after the icon and text; it returns before any size is reported to the
    // streams.
    if (!e.isVideo) {
        const QColor primary = AppTheme::current().primary;
        p.fillRect(rect(), Qt::white);
        AssetIcon::paintTinted(p, QRectF(width() / 2.0 - 16, 10, 32, 32), kCallIcon, primary);
        p.setPen(m_connectState == ConnectState::fail ? red : primary);
        p.drawText(rect().adjusted(2, 40, -2, -4), Qt::AlignCenter, text);
        return;
    }
    p.fillRect(rect(), Qt::black);
    const auto cover = [&p](const QRect &box, const QImage &frame, bool mirrored) {
        CallPicture::drawCover(p, box, frame, mirrored);
    };
    const QImage local = m_localReady ? e.localRenderer.frame() : QImage();
    const QImage peer = m_peerReady ? e.peerRenderer.frame() : QImage();
    // The inset is 36 wide, 6 from the right edge, and has the window's shape: at 160 by 90 it
    // starts at x 118 and is 20 high. The max() guards the division against a zero width.
    const QRect small(width() - 42, 6, 36, 36 * height() / std::max(1, width()));
    const qreal dpr = devicePixelRatioF();
    const auto pixels = [dpr](const QRect &r) { return (QSizeF(r.size()) * dpr).toSize(); };
    // What is painted here is what the streams make frames for.
    const bool localBig = !m_isConnected || !e.peerBig;
    e.localRenderer.setShownSize(this, pixels(localBig ? rect() : small));
    // Before the connection the peer's picture is not painted, so its stream gets an empty size.
    e.peerRenderer.setShownSize(this, m_isConnected ? pixels(localBig ? small : rect()) : QSize());
    if (!m_isConnected) {
        cover(rect(), local, e.isFrontCamera);
    } else {
        cover(rect(), e.peerBig ? peer : local, !e.peerBig && e.isFrontCamera);
        p.fillRect(small, Qt::black);
        cover(small, e.peerBig ? local : peer, e.peerBig && e.isFrontCamera);
    }
    p.setPen(m_connectState == ConnectState::fail ? red : QColor(Qt::white));
    // The status line with the spinner after it is centred as one.
    const int spin = m_spinner->isVisible() ? m_spinner->width() + kSpinnerGap : 0;
    const int textWidth = p.fontMetrics().horizontalAdvance(text);
    const int left = (width() - textWidth - spin) / 2;
    // The extra pixel makes line.right() equal left + textWidth, because QRect counts its right
    // edge as inside.
    const QRect line(
        left, height() - 8 - p.fontMetrics().height(), textWidth + 1, p.fontMetrics().height());
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (spin)
        m_spinner->move(line.right() + kSpinnerGap, line.center().y() - m_spinner->height() / 2);
}

void VideoCallMini::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    const QuilCall &e = m_device.engine();
    e.localRenderer.setShownSize(this, {});
    e.peerRenderer.setShownSize(this, {});
}

void VideoCallMini::refreshSpinner()
{
    // The video box before the connection, unless it failed.
    m_spinner->setVisible(
        m_device.engine().isVideo && !m_isConnected && m_connectState != ConnectState::fail);
}

void VideoCallMini::mousePressEvent(QMouseEvent *event)
{
    // Global coordinates are used because the window moves under the pointer during a drag.
    m_pressAt = event->globalPosition().toPoint();
    m_startPos = pos();
    m_dragged = false;
}

void VideoCallMini::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint delta = event->globalPosition().toPoint() - m_pressAt;
    // A shift of 2 and 2 adds up to 4 and is still a tap; 3 and 2 start a drag. The flag stays set
    // until the next press, so dragging back to the start is no tap.
    if (delta.manhattanLength() > 4)
        m_dragged = true;
    if (!m_dragged || !parentWidget())
        return;
    QPoint to = m_startPos + delta;
    // std::clamp() needs an upper bound not below the lower one, hence the inner max() for a
    // parent smaller than this window.
    to.setX(std::clamp(to.x(), 0, std::max(0, parentWidget()->width() - width())));
    to.setY(std::clamp(to.y(), 0, std::max(0, parentWidget()->height() - height())));
    move(to);
}

void VideoCallMini::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_dragged) {
        emit tapped();
        return;
    }
    // Settles against the nearer side of the window; the next mini window opens there.
    if (parentWidget()) {
        // In a parent 1000 wide, a window of 160 at x 400 has its middle at 480 and goes to 0; at
        // x 430 the middle is 510 and it goes to 840.
        const int left = x() + width() / 2 < parentWidget()->width() / 2
            ? 0
            : parentWidget()->width() - width();
        move(left, y());
    }
    // Stored after the move, so it is the settled place that is kept; a tap returns earlier and
    // leaves the stored one alone.
    m_device.caller().floatLeft = x();
    m_device.caller().floatTop = y();
}
