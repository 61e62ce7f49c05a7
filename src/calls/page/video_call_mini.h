// The floating mini window of a running call: a small picture or a call mark with the status or
// the talk time. A tap brings the call page back; a drag moves it and it remembers where.
#pragma once

#include "calls/call_types.h"

#include <QWidget>

class CallDevice;
class DotSpinner;

class VideoCallMini : public QWidget {
    Q_OBJECT
public:
    VideoCallMini(CallDevice &device, QWidget *parent);
    QString statusText() const;
    bool isConnected() const { return m_isConnected; }
    bool peerReady() const { return m_peerReady; }
    DotSpinner *spinner() const { return m_spinner; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    static constexpr int kSpinnerGap = 3;
    void readReadiness();
    void refreshSpinner();
    void onState(ConnectState state);

    CallDevice &m_device;
    ConnectState m_connectState = ConnectState::ready;
    int m_seconds = 0;
    bool m_localReady = false;
    bool m_peerReady = false;
    bool m_isConnected = false;
    QPoint m_pressAt;
    QPoint m_startPos;
    bool m_dragged = false;
    DotSpinner *m_spinner = nullptr;
};
