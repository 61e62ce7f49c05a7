// The content of a call record ("voice_call", "video_call"): the call's icon and how it ended.
#pragma once

#include "chat/message_list/bubble_content.h"

#include <functional>

class CallRecordContent : public BubbleContent {
public:
    static constexpr QRgb kTextColor = 0xFF222222;

    // Registers the content for both call types.
    static void registerAll();
    // "Call duration 01:05", "Call rejected", ...: the record's `data` read as
    // {"type": ending, "seconds": talk time}.
    static QString textOf(const QVariantMap &message);
    // mm:ss, the minutes unbounded.
    static QString timeFormat(qint64 seconds);

    // Calls the peer back: filled by the wiring with the call overlay; unset, a tap does nothing.
    static inline std::function<void(const QVariantMap &chat, bool isVideo)> callBack;

    QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const override;
    void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const override;
    // A tap calls back the chat on top, video for a video call record.
    bool mousePress(QMouseEvent *, QPoint, const QVariantMap &, const BubbleContext &) override;
    bool mouseRelease(
        QMouseEvent *, QPoint pos, const QVariantMap &message, const BubbleContext &ctx) override;
    std::optional<Qt::CursorShape> cursorAt(
        QPoint, const QVariantMap &, const BubbleContext &) const override;
};
