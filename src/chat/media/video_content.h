// The "video" content: the thumbnail on black with the play mark and the duration, a spinner
// while the thumbnail is made, the upload ring while sending; a click opens the player. A
// thumbnail made here is written back into the message.
#pragma once

#include "chat/message_list/bubble_content.h"

#include <functional>

class VideoContent : public ClickOpenContent {
public:
    VideoContent();
    BubbleFrame frame() const override { return BubbleFrame::Clip; }
    QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const override;
    void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const override;

    // The thumbnail to show: the stored `thumb_file` while it is readable or remote, else the
    // one made this session; "" when there is none (yet).
    static QString thumbnailOf(const QVariantMap &content);
    // Opens the player for the message (the received unread one is marked read first).
    static void open(const QVariantMap &message);
    // Writes a new thumbnail path into the message's content (store and open chat).
    static void writeBack(const QString &uuid, QVariantMap content, const QString &thumb);

    std::function<void(const QVariantMap &message)> onError;

protected:
    void clicked(const QVariantMap &message) override { open(message); }
};
