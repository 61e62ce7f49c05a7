// The in-app banner: slides down over every page, stays a while, can be pushed up or swiped away.
#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include <qcorotask.h>

// One animated value; a new run or setValue ends the run before it, whose awaiter gets false.
class BannerAnimation : public QObject {
    Q_OBJECT
public:
    explicit BannerAnimation(QEasingCurve curve, QObject *parent = nullptr);

    qreal value() const { return m_value; }
    bool isRunning() const { return m_anim.state() == QAbstractAnimation::Running; }
    void setValue(qreal v);
    // Completes when the run stops: true when it reached `to`, false when something ended it.
    QCoro::Task<bool> animate(qreal from, qreal to, std::chrono::milliseconds duration);

signals:
    void changed();
    void runEnded(quint64 run, bool completed);

private:
    void interrupt();

    QVariantAnimation m_anim;
    qreal m_value = 0;
    quint64 m_run = 0;
};

class BannerFrame;

// Host of the application view; shows at most one banner at a time above it.
class InAppNotification : public QWidget {
    Q_OBJECT
public:
    // Slide in, slide out and every gesture animation; tests shorten it.
    static inline std::chrono::milliseconds slideDuration { 350 };
    // Releases slower than this (logical pixels per second) are not flings.
    static constexpr qreal minFlingVelocity = 50;

    explicit InAppNotification(QWidget *parent = nullptr);
    ~InAppNotification() override;

    // The application view, filling the host under the banners.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }

    // The nearest host at or above `context`; null when there is none.
    static InAppNotification *of(QWidget *context);
    // The host made last (the root view's); null before there is one.
    static InAppNotification *root();

    // Shows `content` (owned from now on) as the banner of the host above `context` for
    // `duration`, zero meaning until dismissed. Completes once the previous banner is gone and this
    // one is placed, before it slides in. Throws std::logic_error when there is no host.
    static QCoro::Task<> show(QWidget *content, QWidget *context,
        std::chrono::milliseconds duration, std::function<void()> onDismiss = {});
    // Sends the banner away; `shouldAnimation` absent: animated when a banner shows.
    static QCoro::Task<> dismiss(QWidget *context, std::optional<bool> shouldAnimation = {});

    QCoro::Task<> showBanner(
        QWidget *content, std::chrono::milliseconds duration, std::function<void()> onDismiss = {});
    QCoro::Task<> dismissProgramatically(std::optional<bool> shouldAnimation = {});

    // State, read by tests and by the banner's own gestures.
    QWidget *banner() const;
    int bannerHeight() const { return m_height; }
    qreal showProgress() const { return m_show.value(); }
    bool isCountingDown() const { return m_autoDismiss.isActive(); }
    qreal currentVerticalPosition() const;
    qreal currentHorizontalPosition() const;

    // Gesture handlers: distances in logical pixels, velocities in logical pixels per second,
    // downwards and rightwards positive, zero when the release is no fling.
    void onTapDown();
    void onVerticalDragUpdate(qreal dy);
    QCoro::Task<> onVerticalDragEnd(qreal velocity);
    void onHorizontalDragUpdate(qreal dx);
    QCoro::Task<> onHorizontalDragEnd(qreal velocity);

signals:
    void opFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Unlock;
    QCoro::Task<> lockOps();
    void unlockOps();
    // The banner a dismissal asked for now aims at.
    int dismissTarget() const;
    QCoro::Task<> dismissBanner(
        int target, std::optional<qreal> from, std::optional<bool> shouldAnimation);
    QCoro::Task<> dismissLocked(qreal from, bool shouldAnimation);
    QCoro::Task<> slideIn(int id, std::chrono::milliseconds duration);
    QCoro::Task<> dismissAfterGesture(int id);
    void layoutBanner();
    int measure(QWidget *frame) const;

    QPointer<QWidget> m_contentView;
    QPointer<BannerFrame> m_frame;
    int m_id = 0; // the banner on screen; 0 when none
    int m_lastRequested = 0; // the banner of the last show asked for
    int m_callbackFor = 0; // the banner whose onDismiss runs right now
    bool m_pressed = false; // a tap-down stopped the countdown for good
    std::function<void()> m_onDismiss;
    int m_height = 0;

    BannerAnimation m_show; // 0 hidden above the window … 1 shown
    BannerAnimation m_vertical; // running vertical interaction, in pixels
    BannerAnimation m_horizontal; // running sideways interaction, in pixels
    bool m_verticalRunning = false;
    bool m_horizontalRunning = false;
    qreal m_verticalDrag = 0;
    qreal m_horizontalDrag = 0;
    QTimer m_autoDismiss;

    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};
