// The one card of the detail page, drawn by the feed's card painter with its likes and
// comments, and hit-tested on the same layout.
#pragma once

#include "moments/card/moment_card_layout.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class MomentDetailCard : public QWidget {
    Q_OBJECT
public:
    explicit MomentDetailCard(QWidget *parent = nullptr);

    void setMoment(const QVariantMap &moment, bool mine, const QString &viewerId);
    const QVariantMap &moment() const { return m_moment; }
    // The grid's clamp width for a window of `windowWidth` logical pixels, in design units.
    static qreal imageAreaFor(qreal windowWidth);
    const MomentCardLayout &cardLayout() const;
    std::optional<QDateTime> now;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // Acts on a part as a click would.
    void tap(MomentCardLayout::Hit hit);

signals:
    void tapped(MomentCardLayout::Hit hit);
    void commentLongPressed(int comment);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    MomentCardLayout layoutFor(int width) const;

    QVariantMap m_moment;
    bool m_mine = false;
    QString m_viewerId;
    bool m_expanded = false;
    mutable std::optional<MomentCardLayout> m_layout;
    mutable int m_layoutWidth = -1;
    QTimer m_longPress;
    MomentCardLayout::Hit m_pressed;
    bool m_longPressed = false;
};
