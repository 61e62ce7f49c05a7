// The "image" content: the picture in a rounded clip, the loading box of a remote picture, the
// broken-file view, the upload ring while sending; a click opens the gallery.
#pragma once

#include "chat/message_list/bubble_content.h"

#include <functional>

class ImageContent : public ClickOpenContent {
public:
    // `single`: a click shows this picture alone (forwarding preview), else all of its chat.
    explicit ImageContent(bool single = false)
        : m_single(single)
    {
    }
    BubbleFrame frame() const override { return BubbleFrame::Clip; }
    QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const override;
    void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const override;

    // The picture shown: `thumb_file` when present, else `file`.
    static QString sourceOf(const QVariantMap &content);
    // Whether the source is known to be unloadable.
    static bool isBroken(const QString &source);
    // Called once per paint that finds the picture broken (the forwarding preview marks the
    // message unsendable).
    std::function<void(const QVariantMap &message)> onError;

protected:
    void clicked(const QVariantMap &message) override;

private:
    bool m_single;
};
