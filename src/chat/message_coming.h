// The in-app banner of one incoming message; a tap opens its chat.
#pragma once

#include <QVariantMap>
#include <QWidget>

class MessageComing : public QWidget {
    Q_OBJECT
public:
    // Card width and avatar size in design units.
    static constexpr qreal cardWidth = 690;
    static constexpr qreal avatarSize = 40;

    MessageComing(QVariantMap chat, QVariantMap message, QWidget *parent = nullptr);

    QString heading() const { return m_heading; }
    QString preview() const { return m_preview; }
    QSize sizeHint() const override;

signals:
    // The banner was tapped; the chat opens.
    void tapped(const QVariantMap &chat);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF cardRect() const;
    QRectF avatarRect() const;
    void open();

    QVariantMap m_chat;
    QString m_heading;
    QString m_preview;
    bool m_pressed = false;
};
