// The full-screen view of the running call: calling, connecting and connected, with the
// pictures, the talk time and the controls. Follows the engine through its listener slots.
#pragma once

#include "calls/call_types.h"
#include "calls/page/call_button.h"

#include <QImage>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class CallDevice;
class CallPicture;
class DotSpinner;
class DragMoveBox;
class QBoxLayout;
class QLabel;
class QuilAvatar;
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

    CallButton *microphoneButton() const { return m_mic; }
    CallButton *speakerButton() const { return m_speaker; }
    CallButton *cameraButton() const { return m_camera; }
    CallButton *endButton() const { return m_end; }
    CallButton *exitButton() const { return m_exit; }
    CallButton *switchCameraButton() const { return m_switch; }
    QLabel *statusLabel() const { return m_status; }
    DotSpinner *statusSpinner() const { return m_spinner; }
    QuilAvatar *avatar() const { return m_avatar; }
    QLabel *nameLabel() const { return m_name; }
    // The small picture of a connected video call, in the box the user drags it by.
    DragMoveBox *smallBox() const { return m_smallBox; }
    CallPicture *smallPicture() const { return m_small; }
    bool peerBig() const { return m_peerBig; }
    // The blurred avatar behind the caller's and the connected views; null while there is none.
    const QImage &backdrop() const { return m_backdrop; }

    // The blur of the avatar behind the page, in logical pixels.
    static qreal backdropBlur();

signals:
    // The page closed itself (the call ended).
    void finished();
    // The exit-full-screen button: the call goes on in the mini window.
    void shrinkRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void readEngine();
    void onState(ConnectState state);
    void refresh();
    void endPressed();
    void swapPictures();
    // Whether the page itself paints this stream's picture (the big one).
    bool paintsLocal() const;
    bool paintsPeer() const;
    // Moves `w` into `row` at `index` unless it is there already.
    void placeIn(QWidget *w, QBoxLayout *row, int index);
    void placeSmallBox();
    // Follows the peer's avatar picture and blurs it to the page's size.
    void updateBackdrop();
    bool showsBackdrop() const;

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
    QBoxLayout *m_topRow = nullptr;
    QBoxLayout *m_controlRow = nullptr;
    QBoxLayout *m_secondRow = nullptr;
    QuilAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    DotSpinner *m_spinner = nullptr;
    DragMoveBox *m_smallBox = nullptr;
    CallPicture *m_small = nullptr;
    QImage m_backdrop;
    QImage m_background;
    QString m_backdropUrl;
    QSize m_backdropSize;
    QMetaObject::Connection m_avatarLoad;
    QLabel *m_status = nullptr;
    QLabel *m_time = nullptr;
    CallButton *m_mic = nullptr;
    CallButton *m_speaker = nullptr;
    CallButton *m_camera = nullptr;
    CallButton *m_switch = nullptr;
    CallButton *m_end = nullptr;
    CallButton *m_exit = nullptr;
};
