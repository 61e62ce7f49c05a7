#include "calls/page/call_page.h"

#include "calls/call_device.h"
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *roundButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(84, 56);
    return b;
}

void styleToggle(QPushButton *b, bool on, const QString &onText, const QString &offText)
{
    b->setText(lg(on ? onText : offText));
    b->setStyleSheet(on ? QStringLiteral("QPushButton{background:#FFFFFF;color:#222222;"
                                         "border-radius:12px;font-size:13px;}")
                        : QStringLiteral("QPushButton{background:rgba(0,0,0,0.45);color:#FFFFFF;"
                                         "border-radius:12px;font-size:13px;}"));
}

QString nameOf(const QVariantMap &user)
{
    const QString name = user.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? user.value(QStringLiteral("title")).toString() : name;
}

} // namespace

CallPage::CallPage(CallDevice &device, QWidget *parent)
    : QWidget(parent)
    , m_device(device)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_name = new QLabel(this);
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:20px;font-weight:bold;"));
    m_status = new QLabel(this);
    m_status->setAlignment(Qt::AlignCenter);
    m_time = new QLabel(this);
    m_time->setAlignment(Qt::AlignCenter);
    m_time->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:16px;"));
    m_mic = roundButton(this);
    m_speaker = roundButton(this);
    m_camera = roundButton(this);
    m_switch = roundButton(this);
    m_switch->setText(QStringLiteral("⟲"));
    m_switch->setStyleSheet(QStringLiteral("QPushButton{background:rgba(0,0,0,0.45);color:#FFFFFF;"
                                           "border-radius:12px;font-size:20px;}"));
    m_end = roundButton(this);
    m_end->setStyleSheet(QStringLiteral(
        "QPushButton{background:#E5484D;color:#FFFFFF;border-radius:12px;font-size:14px;}"));

    m_exit = new QPushButton(QStringLiteral("⤡"), this);
    m_exit->setCursor(Qt::PointingHandCursor);
    m_exit->setFixedSize(40, 40);
    m_exit->setStyleSheet(QStringLiteral("QPushButton{background:rgba(0,0,0,0.45);color:#FFFFFF;"
                                         "border-radius:20px;font-size:18px;}"));
    connect(m_exit, &QPushButton::clicked, this, &CallPage::shrinkRequested);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 32);
    column->addWidget(m_exit, 0, Qt::AlignLeft);
    column->addWidget(m_name);
    column->addStretch(1);
    column->addWidget(m_time);
    column->addWidget(m_status);
    // The switches, then the ending button with the camera switch under them.
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    for (QPushButton *b : { m_mic, m_speaker, m_camera })
        row->addWidget(b);
    row->addStretch(1);
    column->addLayout(row);
    auto *second = new QHBoxLayout();
    second->addStretch(1);
    second->addWidget(m_end);
    second->addWidget(m_switch);
    second->addStretch(1);
    column->addLayout(second);

    QuilCall &engine = m_device.engine();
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
        m_cameraOn = m_device.engine().cameraOn;
        refresh();
    });
    connect(m_switch, &QPushButton::clicked, this, [this] {
        m_isFrontCamera = m_device.engine().switchCamera();
        update();
    });
    connect(m_end, &QPushButton::clicked, this, &CallPage::endPressed);
    connect(
        &engine.localRenderer, &VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
    connect(
        &engine.peerRenderer, &VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));

    readEngine();
    QPointer<CallPage> self(this);
    engine.listenTimeChange([self](int seconds) {
        if (!self)
            return;
        self->m_seconds = seconds;
        self->refresh();
    });
    engine.listenStateChange([self](ConnectState state) {
        if (self)
            self->onState(state);
    });
    refresh();
}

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
        m_localReady = m_device.engine().localReady;
        m_peerReady = m_device.engine().peerReady;
        break;
    case ConnectState::connected:
        m_isConnected = true;
        m_cameraOn = m_device.engine().cameraOn;
        break;
    case ConnectState::closed:
        m_device.caller().close();
        emit finished();
        close();
        deleteLater();
        return;
    default:
        break;
    }
    refresh();
}

QString CallPage::statusText() const
{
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
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

void CallPage::refresh()
{
    m_name->setText(nameOf(m_user));
    m_name->setVisible(!m_isConnected || !m_isVideo);
    m_status->setText(statusText() + QStringLiteral(" ..."));
    m_status->setStyleSheet(m_connectState == ConnectState::fail
            ? QStringLiteral("color:#E5484D;font-size:16px;")
            : QStringLiteral("color:#FFFFFF;font-size:16px;"));
    m_status->setVisible(!m_isConnected);
    m_time->setText(timeText(m_seconds));
    m_time->setVisible(m_isConnected && m_showControls);
    styleToggle(m_mic, m_microphoneOn, QStringLiteral("Mic on"), QStringLiteral("Mic off"));
    styleToggle(
        m_speaker, m_speakerOn, QStringLiteral("Speaker on"), QStringLiteral("Speaker off"));
    styleToggle(m_camera, m_cameraOn, QStringLiteral("Camera on"), QStringLiteral("Camera off"));
    m_end->setText(lg(m_isConnected ? QStringLiteral("Hang up") : QStringLiteral("Cancel")));
    const bool controls = !m_isConnected || m_showControls;
    m_mic->setVisible(controls);
    m_speaker->setVisible(controls);
    m_end->setVisible(controls);
    m_camera->setVisible(controls && m_isConnected && m_isVideo);
    m_switch->setVisible(controls && m_isVideo && m_device.engine().hasCamera);
    m_exit->setVisible(controls);
    update();
}

void CallPage::endPressed()
{
    QuilCall &engine = m_device.engine();
    const QString peer = m_user.value(QStringLiteral("user_id")).toString();
    if (m_isConnected) {
        m_device.signal().hangUp(peer);
        detached(engine.hangUp(), "call", "hang up");
    } else {
        m_device.signal().cancelCall(peer, QStringLiteral("cancel"));
        detached(engine.cancel(engine.isSender), "call", "cancel");
    }
}

QRect CallPage::smallBox() const
{
    const int w = std::max(90, width() / 4);
    const int h = height() > 0 && width() > 0 ? w * height() / width() : w;
    return { width() - w - 16, 16, w, h };
}

void CallPage::drawCover(QPainter &p, const QRect &box, const QImage &frame, bool mirrored)
{
    if (frame.isNull())
        return;
    const QImage src = mirrored ? frame.mirrored(true, false) : frame;
    const QSize scaled = src.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(box.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
    p.save();
    p.setClipRect(box);
    p.drawImage(target, src);
    p.restore();
}

void CallPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient bg(0, 0, 0, height());
    bg.setColorAt(0, QColor(0x2B, 0x30, 0x3B));
    bg.setColorAt(1, QColor(0x10, 0x12, 0x18));
    p.fillRect(rect(), bg);
    if (!m_isVideo)
        return;
    const QuilCall &e = m_device.engine();
    const QImage local = m_localReady ? e.localRenderer.frame() : QImage();
    const QImage peer = m_peerReady ? e.peerRenderer.frame() : QImage();
    if (!m_isConnected) {
        drawCover(p, rect(), local, m_isFrontCamera);
        return;
    }
    drawCover(p, rect(), m_peerBig ? peer : local, !m_peerBig && m_isFrontCamera);
    const QRect small = smallBox();
    p.fillRect(small, Qt::black);
    drawCover(p, small, m_peerBig ? local : peer, m_peerBig && m_isFrontCamera);
}

void CallPage::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_isConnected)
        return;
    if (m_isVideo && smallBox().contains(event->position().toPoint())) {
        m_peerBig = !m_peerBig;
        m_device.engine().peerBig = m_peerBig;
        update();
        return;
    }
    m_showControls = !m_showControls;
    refresh();
}

void CallPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}
