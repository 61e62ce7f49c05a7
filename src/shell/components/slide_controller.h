// The open state of one swipe row: how far its actions are revealed, animated.
#pragma once

#include <QObject>
#include <QVariantAnimation>

class SlideController : public QObject {
    Q_OBJECT
public:
    static inline int animationMs = 200;

    explicit SlideController(QObject *parent = nullptr);

    // 0 closed … the pane's extent ratio when fully open.
    qreal ratio() const { return m_ratio; }
    void setRatio(qreal ratio);
    bool isClosing() const { return m_closing; }
    bool isAnimating() const { return m_anim.state() == QAbstractAnimation::Running; }

    void openTo(qreal ratio);
    void close();

signals:
    void ratioChanged(qreal ratio);

private:
    void animateTo(qreal target);

    qreal m_ratio = 0;
    bool m_closing = false;
    QVariantAnimation m_anim;
};
