// The full-screen view of the running call: calling, connecting and connected, with the
// pictures, the talk time and the controls. Follows the engine through its listener slots.
#pragma once

#include "calls/call_types.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class CallDevice;
class QLabel;
class QPushButton;
class VideoRenderer;

class CallPage : public QWidget {
    Q_OBJECT
public:
    explicit CallPage(CallDevice &device, QWidget *parent = nullptr);

    // "Calling", "Connecting" or "Connect failed", as the status line shows it.
    QString statusText() const;
    ConnectState connectState() const { return m_connectState; }
    bool isConnected() const { return m_isConnected; }
    bool showsControls() const { return m_showControls; }
    // mm:ss, the minutes unbounded.
    static QString timeText(int seconds);

    QPushButton *microphoneButton() const { return m_mic; }
    QPushButton *speakerButton() const { return m_speaker; }
    QPushButton *cameraButton() const { return m_camera; }
    QPushButton *endButton() const { return m_end; }
    QPushButton *exitButton() const { return m_exit; }

signals:
    // The page closed itself (the call ended).
    void finished();
    // The exit-full-screen button: the call goes on in the mini window.
    void shrinkRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void readEngine();
    void onState(ConnectState state);
    void refresh();
    void endPressed();
    QRect smallBox() const;
    static void drawCover(QPainter &p, const QRect &box, const QImage &frame, bool mirrored);

    CallDevice &m_device;
    ConnectState m_connectState = ConnectState::ready;
    QVariantMap m_user;
    bool m_speakerOn = true;
    bool m_cameraOn = false;
    bool m_isFrontCamera = true;
    bool m_microphoneOn = true;
    int m_seconds = 0;
    bool m_peerBig = true;
    bool m_localReady = false;
    bool m_peerReady = false;
    bool m_isConnected = false;
    bool m_showControls = true;
    bool m_isVideo = false;
    bool m_isSender = false;
    QLabel *m_name = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_time = nullptr;
    QPushButton *m_mic = nullptr;
    QPushButton *m_speaker = nullptr;
    QPushButton *m_camera = nullptr;
    QPushButton *m_switch = nullptr;
    QPushButton *m_end = nullptr;
    QPushButton *m_exit = nullptr;
};
