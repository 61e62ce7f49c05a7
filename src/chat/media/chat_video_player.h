// The full-screen video player: the video letterboxed on black, a spinner until it opens and
// while it buffers, a control bar (play or pause, position, slider, duration) that hides 3 s
// after playback starts, a close button and the big play mark while paused. A click on the
// picture shows or hides the controls; F or a double click toggles the window's full screen.
#pragma once

#include "foundation/media_backend_plugin.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QSlider;
class QAbstractButton;

class ChatVideoPlayer : public QWidget {
    Q_OBJECT
public:
    static inline int hideControlsAfterMs = 3000;

    explicit ChatVideoPlayer(QString file, QWidget *parent = nullptr);
    ~ChatVideoPlayer() override;

    bool isInitialized() const { return m_initialized; }
    bool isPlaying() const { return m_playing; }
    bool isBuffering() const { return m_buffering; }
    bool controlsShown() const { return m_controlsShown; }
    qreal progress() const { return m_progress; }
    QString positionText() const;
    QString durationText() const;
    QSlider *slider() const { return m_slider; }
    QAbstractButton *playButton() const { return m_play; }
    QAbstractButton *closeButton() const { return m_close; }
    QAbstractButton *bigPlayButton() const { return m_bigPlay; }

    void play();
    void pause();
    // The end of a slider drag at `value` (0..100): seek there and play on.
    void seekToProgress(qreal value);
    void toggleControls();

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void refresh();
    void restartHideTimer();

    QString m_file;
    std::unique_ptr<MediaVideoPlayback> m_player;
    QPointer<QWidget> m_view;
    QWidget *m_bar = nullptr;
    QAbstractButton *m_play = nullptr;
    QAbstractButton *m_close = nullptr;
    QAbstractButton *m_bigPlay = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_duration = nullptr;
    QSlider *m_slider = nullptr;
    QWidget *m_spinner = nullptr;
    QTimer m_hideTimer;
    bool m_initialized = false;
    bool m_playing = false;
    bool m_buffering = true;
    bool m_controlsShown = true;
    bool m_dragging = false;
    qreal m_progress = 0;
    qint64 m_durationMs = 0;
    qint64 m_positionMs = 0;
};
