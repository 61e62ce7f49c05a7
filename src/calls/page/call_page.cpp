/*
 * Shows a running call full screen, working from its own copy of the engine's state. The
 * constructor builds the widgets, copies that state and then follows the engine; later reports and
 * the toggle buttons change the copy and end in refresh(), which sets texts, visibility and the
 * row of each movable button. Painting is layered: background, blurred avatar, then the big
 * picture, while the small picture is a child widget that paints itself. paintsLocal() and
 * paintsPeer() decide both which frames repaint the page and which size each stream is asked for.
 * The closed state makes the page close and delete itself.
 */
#include "calls/page/call_page.h"
#include "calls/call_types.h"

#include "calls/call_device.h"
#include "calls/call_signal.h"
#include "calls/page/call_backdrop.h"
#include "calls/page/call_button.h"
#include "calls/page/call_picture.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_icon.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/dot_spinner.h"
#include "shell/components/drag_move_box.h"
#include "shell/components/quil_avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kToggleDiameter = 56;
// The exit-full-screen button and the camera switch before the connection.
constexpr int kCornerDiameter = 40;
// The hang-up button of a connected video call: a fixed 70 on screens wider than high.
constexpr int kHangUpDiameter = 70;
const QString kBackground = QStringLiteral("assets/images/call_bg.png");

// A switch: white with its icon while on, translucent with the "_close" icon while off.
void showToggle(
    CallButton *b, bool on, const QString &icon, const QString &onText, const QString &offText)
{
    // The texts are keys that lg() looks up, so callers pass them untranslated.
    b->setText(lg(on ? onText : offText));
    b->setLook(on ? CallButton::Look::on : CallButton::Look::off);
    // With icon "mic" this gives assets/images/mic.png while on and assets/images/mic_close.png
    // while off, so each switch needs both files.
    b->setIconAsset(QStringLiteral("assets/images/") + icon
        + (on ? QString() : QStringLiteral("_close")) + QStringLiteral(".png"));
}

} // namespace

CallPage::CallPage(CallDevice &device, QWidget *parent)
    : QWidget(parent)
    , m_device(device)
{
    // Qt does not clear the widget before an opaque paint, so paintEvent() has to cover the whole
    // page itself; the background image does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Built with empty data because the user is not known until readEngine() has run; setData()
    // fills it further down.
    m_avatar = new QuilAvatar(QVariantMap(), ri(160), this);
    m_name = new QLabel(this);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:20px;font-weight:bold;"));
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignCenter);
    m_spinner = new DotSpinner(Qt::white, 16, 1400, this);
    m_time = new QLabel(this);
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:16px;"));
    m_mic = new CallButton(kToggleDiameter, CallButton::Look::on, this);
    m_speaker = new CallButton(kToggleDiameter, CallButton::Look::on, this);
    m_camera = new CallButton(kToggleDiameter, CallButton::Look::on, this);
    m_switch = new CallButton(kCornerDiameter, CallButton::Look::off, this);
    m_switch->setIconAsset(QStringLiteral("assets/images/camera_switch.png"));
    // The corner buttons show no label, so the accessible name is what tells a screen reader their
    // purpose.
    m_switch->setLabelShown(false);
    m_switch->setAccessibleName(QStringLiteral("switch camera"));
    m_end = new CallButton(kToggleDiameter, CallButton::Look::bare, this);
    m_end->setIconAsset(QStringLiteral("assets/images/hang_up.png"));

    m_exit = new CallButton(kCornerDiameter, CallButton::Look::off, this);
    m_exit->setIconAsset(QStringLiteral("assets/images/exit_full.png"));
    m_exit->setLabelShown(false);
    m_exit->setAccessibleName(QStringLiteral("exit full screen"));
    connect(m_exit, &QPushButton::clicked, this, &CallPage::shrinkRequested);

    // The small picture of a connected video call: dragged around the page, a tap swaps it.
    m_small = new CallPicture();
    // The box is in no layout: placeSmallBox() positions it, and the user may then drag it
    // elsewhere.
    m_smallBox = new DragMoveBox(m_small, this);
    m_smallBox->hide();
    connect(m_small, &CallPicture::tapped, this, &CallPage::swapPictures);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 32);
    // The exit button, and the camera switch at the top right before the connection.
    m_topRow = new QHBoxLayout();
    // The stretch after the exit button matters: the camera switch is later inserted at index 2,
    // behind it, and so ends up at the right edge.
    m_topRow->addWidget(m_exit);
    m_topRow->addStretch(1);
    column->addLayout(m_topRow);
    column->addSpacing(ri(60));
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    column->addSpacing(ri(20));
    column->addWidget(m_name);
    column->addStretch(1);
    column->addWidget(m_time);
    auto *status = new QHBoxLayout();
    status->setSpacing(4);
    status->addStretch(1);
    status->addWidget(m_status);
    status->addWidget(m_spinner, 0, Qt::AlignVCenter);
    status->addStretch(1);
    column->addLayout(status);
    // The switches with the ending button between them; a connected video call puts the ending
    // button and the camera switch on a row of their own.
    m_controlRow = new QHBoxLayout();
    m_controlRow->addStretch(1);
    // The ending button is left out here; refresh() inserts it at index 2, giving stretch,
    // microphone, ending button, speaker, camera, stretch.
    for (QPushButton *b : { m_mic, m_speaker, m_camera })
        m_controlRow->addWidget(b);
    m_controlRow->addStretch(1);
    column->addLayout(m_controlRow);
    m_secondRow = new QHBoxLayout();
    // Two stretches with nothing between them: buttons inserted at index 1 and 2 land in the
    // middle and stay centred.
    m_secondRow->addStretch(1);
    m_secondRow->addStretch(1);
    column->addLayout(m_secondRow);

    QuilCall &engine = m_device.engine();
    // The page's flag flips first and the engine is told the new value; the button then shows the
    // page's flag without asking the engine back.
    connect(m_mic, &QPushButton::clicked, this, [this] {
        m_microphoneOn = !m_microphoneOn;
        m_device.engine().turnMicrophone(m_microphoneOn);
        refresh();
    });
    connect(m_speaker, &QPushButton::clicked, this, [this] {
        m_speakerOn = !m_speakerOn;
        m_device.engine().turnSpeaker(m_speakerOn);
        refresh();
    });
    connect(m_camera, &QPushButton::clicked, this, [this] {
        m_cameraOn = !m_cameraOn;
        m_device.engine().turnCamera(m_cameraOn);
        // The flag is read back, so the button shows the engine's own camera state rather than the
        // one just asked for.
        m_cameraOn = m_device.engine().cameraOn;
        refresh();
    });
    connect(m_switch, &QPushButton::clicked, this, [this] {
        m_isFrontCamera = m_device.engine().switchCamera();
        update();
    });
    connect(m_end, &QPushButton::clicked, this, &CallPage::endPressed);
    // The small box repaints itself; the page only for the picture it paints.
    connect(&engine.localRenderer, &VideoRenderer::frameChanged, this, [this] {
        if (paintsLocal())
            update();
    });
    connect(&engine.peerRenderer, &VideoRenderer::frameChanged, this, [this] {
        if (paintsPeer())
            update();
    });

    // The state must be copied before the avatar, the listener and refresh() use it; the page may
    // open on a call that is already connected, as when it returns from the mini window.
    readEngine();
    m_avatar->setData(m_user);
    engine.follow(
        this,
        [this](int seconds) {
            m_seconds = seconds;
            refresh();
        },
        [this](ConnectState state) { onState(state); });
    refresh();
}

// Runs once, from the constructor. Later changes arrive through the follow callbacks and the
// button handlers, so a field added here stays as it was unless one of those updates it too.
void CallPage::readEngine()
{
    const QuilCall &e = m_device.engine();
    m_connectState = e.connectState;
    m_user = e.user;
    m_speakerOn = e.speakerOn;
    m_cameraOn = e.cameraOn;
    m_isFrontCamera = e.isFrontCamera;
    m_microphoneOn = e.microphoneOn;
    m_seconds = e.seconds;
    m_peerBig = e.peerBig;
    m_localReady = e.localReady;
    m_peerReady = e.peerReady;
    m_isConnected = e.connectState == ConnectState::connected;
    m_isVideo = e.isVideo;
    m_isSender = e.isSender;
}

void CallPage::onState(ConnectState state)
{
    m_connectState = state;
    switch (state) {
    case ConnectState::open:
    case ConnectState::connecting:
        // Readiness can change while the call is being set up, and paintEvent() shows a stream
        // only once its flag here is set.
        m_localReady = m_device.engine().localReady;
        m_peerReady = m_device.engine().peerReady;
        break;
    case ConnectState::connected:
        // Nothing in onState() lowers this flag again, so the connected layout stays through later
        // states.
        m_isConnected = true;
        m_cameraOn = m_device.engine().cameraOn;
        break;
    case ConnectState::closed:
        m_device.caller().close();
        emit finished();
        close();
        // Deletion is deferred because this runs inside a callback of the page itself; the return
        // skips refresh(), which has no use on a page that is going away.
        deleteLater();
        return;
    default:
        break;
    }
    refresh();
}

QString CallPage::statusText() const
{
    // Failure is tested first so that it wins on both sides. A callee then reads "Connecting" in
    // every other state, a caller "Calling" until the state is connecting. The result has no
    // wording for a connected call, where refresh() hides the label.
    if (m_connectState == ConnectState::fail)
        return lg(QStringLiteral("Connect failed"));
    if (!m_isSender || m_connectState == ConnectState::connecting)
        return lg(QStringLiteral("Connecting"));
    return lg(QStringLiteral("Calling"));
}

QString CallPage::timeText(int seconds)
{
    const auto two
        = [](int v) { return (v <= 9 ? QStringLiteral("0") : QString()) + QString::number(v); };
    // 65 seconds give 01:05 and 3725 give 62:05, since the minutes are not split into hours.
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

// Derives every widget's look from the copied fields, so it can run after any change and in any
// number. It runs on each report of the seconds too, hence the checks that leave an unchanged
// layout alone.
void CallPage::refresh()
{
    m_name->setText(callPeerName(m_user));
    // The peer's avatar and name, except over the pictures of a connected video call.
    const bool showPeer = !m_isConnected || !m_isVideo;
    m_name->setVisible(showPeer);
    m_avatar->setVisible(showPeer);
    m_status->setText(statusText());
    m_status->setStyleSheet(m_connectState == ConnectState::fail
            ? QStringLiteral("color:#E5484D;font-size:16px;")
            : QStringLiteral("color:#FFFFFF;font-size:16px;"));
    m_status->setVisible(!m_isConnected);
    m_spinner->setVisible(!m_isConnected);
    const QuilCall &e = m_device.engine();
    const bool smallShown = m_isConnected && m_isVideo;
    if (smallShown) {
        // The small picture is the local one while the peer's is big.
        const bool ready = m_peerBig ? m_localReady : m_peerReady;
        // With the peer big, the small box takes the local stream and mirrors it for the front
        // camera; swapped, it takes the peer's, never mirrored. A stream that is not ready gives
        // null and a black box.
        m_small->setSource(ready ? (m_peerBig ? &e.localRenderer : &e.peerRenderer) : nullptr,
            m_peerBig && m_isFrontCamera);
    }
    // The box is placed only when its visibility has to change; placing it on every refresh would
    // pull a dragged box back to its corner each second.
    if (smallShown != m_smallBox->isVisible()) {
        m_smallBox->setVisible(smallShown);
        placeSmallBox();
        m_smallBox->raise();
    }
    m_time->setText(timeText(m_seconds));
    m_time->setVisible(m_isConnected && m_showControls);
    showToggle(m_mic, m_microphoneOn, QStringLiteral("mic"), QStringLiteral("Mic on"),
        QStringLiteral("Mic off"));
    showToggle(m_speaker, m_speakerOn, QStringLiteral("speaker"), QStringLiteral("Speaker on"),
        QStringLiteral("Speaker off"));
    showToggle(m_camera, m_cameraOn, QStringLiteral("camera"), QStringLiteral("Camera on"),
        QStringLiteral("Camera off"));
    m_end->setText(lg(m_isConnected ? QStringLiteral("Hang up") : QStringLiteral("Cancel")));
    const bool videoConnected = m_isConnected && m_isVideo;
    // The hang-up button of a connected video call is the bigger icon alone, beside the camera
    // switch of the same size.
    m_end->setLabelShown(!videoConnected);
    // A connected video call enlarges both buttons to 70; otherwise the ending button is 56, like
    // the switches beside it, and the camera switch 40, like the exit button.
    m_end->setDiameter(videoConnected ? kHangUpDiameter : kToggleDiameter);
    m_switch->setDiameter(videoConnected ? kHangUpDiameter : kCornerDiameter);
    // The ending button has to move first. In the second row it goes between the two stretches at
    // index 1, and only then is index 2 the place right after it; the other way round a stretch
    // would separate the two.
    placeIn(m_end, videoConnected ? m_secondRow : m_controlRow, videoConnected ? 1 : 2);
    placeIn(m_switch, videoConnected ? m_secondRow : m_topRow, 2);
    // Before the connection the controls cannot be hidden, so the call can still be cancelled.
    const bool controls = !m_isConnected || m_showControls;
    m_mic->setVisible(controls);
    m_speaker->setVisible(controls);
    m_end->setVisible(controls);
    // Turning the camera on or off is offered only in a connected video call, while switching
    // cameras is possible before it as well, given a camera.
    m_camera->setVisible(controls && m_isConnected && m_isVideo);
    m_switch->setVisible(controls && m_isVideo && m_device.engine().hasCamera);
    m_exit->setVisible(controls);
    update();
}

void CallPage::placeIn(QWidget *w, QBoxLayout *row, int index)
{
    // A button already in the row stays where it is, whatever index is passed, which spares a new
    // layout on every refresh.
    if (row->indexOf(w) >= 0)
        return;
    // The old row is not known here, so all three are asked; removing a widget from a layout that
    // does not hold it does nothing.
    for (QBoxLayout *other : { m_topRow, m_controlRow, m_secondRow })
        other->removeWidget(w);
    row->insertWidget(index, w);
}

// Tells the peer through the signal channel and ends the call in the engine. The page is not
// closed here: it stays until the engine reports the closed state.
void CallPage::endPressed()
{
    QuilCall &engine = m_device.engine();
    const QString peer = m_user.value(QStringLiteral("user_id")).toString();
    if (m_isConnected) {
        m_device.signal().hangUp(peer);
        // The engine's task runs detached, so the handler returns without waiting for it.
        detached(engine.hangUp(), "call", "hang up");
    } else {
        m_device.signal().cancelCall(peer, QStringLiteral("cancel"));
        detached(engine.cancel(engine.isSender), "call", "cancel");
    }
}

void CallPage::swapPictures()
{
    m_peerBig = !m_peerBig;
    // The mini window shows the same arrangement.
    m_device.engine().peerBig = m_peerBig;
    refresh();
}

void CallPage::placeSmallBox()
{
    // 250 wide and of the page's shape, near the top right corner.
    const int w = ri(250);
    // If ri() left the numbers as they are, a page of 1000 by 800 would give a box of 250 by 200
    // at x 720, y 30. A page without width gives a square instead of a division by zero.
    const int h = width() > 0 ? w * height() / width() : w;
    m_smallBox->setFixedSize(w, h);
    m_smallBox->move(width() - w - ri(30), ri(30));
}

qreal CallPage::backdropBlur()
{
    return r(50);
}

bool CallPage::showsBackdrop() const
{
    // The callee's view before the connection has only the plain background.
    return m_isConnected || m_isSender;
}

// Called from every paint that shows the backdrop, so the costly blur is kept and reused while
// both the avatar's address and the page size are unchanged.
void CallPage::updateBackdrop()
{
    const QString url = m_user.value(QStringLiteral("avatar")).toString();
    if (!AvatarImageLoader::isLoadable(url)) {
        m_backdrop = QImage();
        return;
    }
    if (url == m_backdropUrl && size() == m_backdropSize && !m_backdrop.isNull())
        return;
    AvatarImageLoader &loader = AvatarImageLoader::instance();
    const QImage picture = loader.image(url);
    if (picture.isNull()) {
        // Nothing behind the page until it loads; nothing at all when it cannot.
        m_backdrop = QImage();
        if (!m_avatarLoad)
            m_avatarLoad = loader.requestThen(url, this, [this] { update(); });
        return;
    }
    // Address and size are recorded only together with a finished blur, so an earlier return
    // cannot make an empty backdrop pass for a current one.
    m_backdropUrl = url;
    m_backdropSize = size();
    m_backdrop = CallBackdrop::blurred(picture, size(), backdropBlur());
}

void CallPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The background picture is drawn once per size: pictures repaint the page at every frame.
    const qreal dpr = devicePixelRatioF();
    // The image's size is in device pixels, so the picture is redrawn after a resize and also when
    // the page moves to a screen with another pixel ratio.
    if (m_background.size() != size() * dpr) {
        m_background = QImage(size() * dpr, QImage::Format_RGB32);
        m_background.setDevicePixelRatio(dpr);
        // Black lies under the asset, so no uninitialised pixels show where it draws nothing or is
        // transparent.
        m_background.fill(Qt::black);
        QPainter bg(&m_background);
        AssetIcon::paint(bg, QRectF(QPointF(0, 0), QSizeF(size())), kBackground);
    }
    p.drawImage(0, 0, m_background);
    if (showsBackdrop()) {
        updateBackdrop();
        if (!m_backdrop.isNull()) {
            p.drawImage(0, 0, m_backdrop);
            // A light avatar would swallow the white texts and buttons over it.
            p.fillRect(rect(), QColor(0, 0, 0, 96));
        }
    }
    const QuilCall &e = m_device.engine();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // Each paint renews what the page needs: the size in device pixels for the stream it paints,
    // an empty size for the other. This comes before the voice call's return, so such a call asks
    // for neither.
    e.localRenderer.setShownSize(this, paintsLocal() ? pixels : QSize());
    e.peerRenderer.setShownSize(this, paintsPeer() ? pixels : QSize());
    if (!m_isVideo)
        return;
    // A stream that is not ready gives a null image, which drawCover() skips, leaving the
    // background visible.
    const QImage local = m_localReady ? e.localRenderer.frame() : QImage();
    const QImage peer = m_peerReady ? e.peerRenderer.frame() : QImage();
    if (!m_isConnected) {
        // Until the connection the user's own camera fills the page, whichever picture is marked
        // as big.
        CallPicture::drawCover(p, rect(), local, m_isFrontCamera);
        return;
    }
    // Only the local picture is mirrored, and only from the front camera; the peer's is drawn as
    // it arrives.
    CallPicture::drawCover(p, rect(), m_peerBig ? peer : local, !m_peerBig && m_isFrontCamera);
}

bool CallPage::paintsLocal() const
{
    // For a video call exactly one of this and paintsPeer() holds, for a voice call neither. Keep
    // both in step with the choice paintEvent() makes, or the page repaints for one stream and
    // draws the other.
    return m_isVideo && (!m_isConnected || !m_peerBig);
}

bool CallPage::paintsPeer() const
{
    return m_isVideo && m_isConnected && m_peerBig;
}

void CallPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    const QuilCall &e = m_device.engine();
    // An empty size withdraws the page's demand, so streams make no frames for a hidden page; the
    // next paint asks again.
    e.localRenderer.setShownSize(this, {});
    e.peerRenderer.setShownSize(this, {});
}

void CallPage::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_isConnected)
        return;
    // A release on the page itself shows or hides the controls and the talk time. Before the
    // connection it does nothing.
    m_showControls = !m_showControls;
    refresh();
}

void CallPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The small box takes its shape from the page, so it is sized and placed anew. The backdrop
    // needs no call here, as the next paint notices the new size.
    placeSmallBox();
    update();
}
