// The image view of a message as a widget (the forwarding preview passes `single` true).
#pragma once

#include "chat/media/image_content.h"
#include "chat/media/media_content_widget.h"

class MessageImage : public MediaContentWidget {
    Q_OBJECT
public:
    MessageImage(QVariantMap message, bool single, std::function<void()> onError = {},
        int maxWidth = 300, QWidget *parent = nullptr)
        : MediaContentWidget(
            makeContent(single, std::move(onError)), std::move(message), false, maxWidth, parent)
    {
    }

private:
    static std::shared_ptr<BubbleContent> makeContent(bool single, std::function<void()> onError)
    {
        auto c = std::make_shared<ImageContent>(single);
        if (onError)
            c->onError = [onError](const QVariantMap &) { onError(); };
        return c;
    }
};
