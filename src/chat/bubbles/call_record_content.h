// The content of a call record ("voice_call", "video_call"): the call's icon and how it ended.
#pragma once

#include "chat/message_list/bubble_content.h"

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

    QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const override;
    void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const override;
};
