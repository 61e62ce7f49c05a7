// The "sound" content: the voice row (play button, seek slider, duration) over the window's one
// VoiceController. A row whose file is only remote blinks until the file is downloaded into the
// cache; a click anywhere on the row plays or pauses it, the slider seeks.
#pragma once

#include "chat/message_list/bubble_content.h"

#include <QSet>

// A voice row's state in the view's RowStateStore.
struct VoiceRowState {
    bool started = false;
    bool ready = false;
    QString file; // what the row plays
    bool dragging = false;
    qreal dragValue = 0;
};

class VoiceContent : public BubbleContent {
public:
    QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const override;
    void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const override;
    bool mousePress(
        QMouseEvent *e, QPoint pos, const QVariantMap &message, const BubbleContext &ctx) override;
    bool mouseMove(
        QMouseEvent *e, QPoint pos, const QVariantMap &message, const BubbleContext &ctx) override;
    bool mouseRelease(
        QMouseEvent *e, QPoint pos, const QVariantMap &message, const BubbleContext &ctx) override;
    std::optional<Qt::CursorShape> cursorAt(
        QPoint, const QVariantMap &, const BubbleContext &) const override
    {
        return Qt::PointingHandCursor;
    }

    // The row's start: its file, ready at once when it exists, else a download of its address.
    static VoiceRowState &rowState(const QVariantMap &message, const BubbleContext &ctx);
    static qreal durationOf(const QVariantMap &message);

private:
    void follow(const BubbleContext &ctx) const;
    mutable QSet<QWidget *> m_following;
};
