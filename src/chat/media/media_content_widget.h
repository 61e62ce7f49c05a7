// A widget showing one message through a content kind, for the places that show a few
// messages as widgets (the forwarding preview, later pages): it is the content's host, with its
// own row state, so the widget and the message list paint with the same code.
#pragma once

#include "chat/message_list/bubble_content.h"
#include "chat/message_list/row_state_store.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class MediaContentWidget : public QWidget, public BubbleHost {
    Q_OBJECT
public:
    MediaContentWidget(std::shared_ptr<BubbleContent> content, QVariantMap message, bool own,
        int maxWidth, QWidget *parent = nullptr);

    void setMessage(QVariantMap message);
    const QVariantMap &message() const { return m_message; }
    BubbleContent *content() const { return m_content.get(); }
    BubbleContext context() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    void updateRow(const QString &uuid) override;
    void relayoutRow(const QString &uuid) override;
    void animateRow(const QString &uuid) override;
    QWidget *hostWidget() override { return this; }

    // A click on the content; callers add an action before the content's own.
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    std::shared_ptr<BubbleContent> m_content;
    QVariantMap m_message;
    bool m_own;
    int m_maxWidth;
    int m_revision = 0;
    RowStateStore m_state;
    QTimer m_tick;
    QElapsedTimer m_clock;
};
