// The bar over the top of the feed: transparent over the cover, an opaque bar titled "Moments"
// once the list has scrolled past it. Only this widget repaints when the progress moves.
#pragma once

#include "foundation/notifier.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class MomentTopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kStart = 96; // design units of scroll offset
    static constexpr qreal kEnd = 220;
    static constexpr qreal kStep = 0.008; // smaller moves are not published
    static constexpr qreal kDarkIcons = 0.45;
    static constexpr int kBarHeight = 44; // logical pixels
    static constexpr qreal kSide = 56; // design units

    // t for a scroll offset in design units, clamped to 0..1.
    static qreal progressFor(qreal offset);
    // Publishes t into `held` only when it moved by more than the step; whether it did.
    static bool publish(Notifier<qreal> &held, qreal t);

    MomentTopBar(Notifier<qreal> *progress, bool showPublish, QWidget *parent = nullptr);

    // Set by the page: the back button shows while it returns true.
    std::function<bool()> canGoBack;
    std::function<void()> onBack;
    std::function<void()> onPublish;
    // Presses outside the two buttons go on to this widget (the list under the bar).
    QPointer<QWidget> passTo;

    qreal shownProgress() const { return m_shown; }
    int paintCount() const { return m_paints; }
    QRectF backRect() const;
    QRectF publishRect() const;
    bool showsBack() const { return canGoBack && canGoBack(); }
    // The Publish colour at a progress: light primary at 0, primary at 1.
    static QColor publishColor(qreal t);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void forward(QMouseEvent *e);

    Notifier<qreal> *m_progress;
    bool m_showPublish;
    qreal m_shown = 0;
    int m_paints = 0;
    int m_pressed = 0; // 1 back, 2 publish
};
