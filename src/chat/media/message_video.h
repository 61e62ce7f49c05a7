// The video view of a message as a widget: `onTap` runs before the player opens.
#pragma once

#include "chat/media/media_content_widget.h"
#include "chat/media/video_content.h"

class MessageVideo : public MediaContentWidget {
    Q_OBJECT
public:
    MessageVideo(QVariantMap message, std::function<void()> onError = {},
        std::function<void()> onTap = {}, int maxWidth = 300, QWidget *parent = nullptr)
        : MediaContentWidget(
            makeContent(std::move(onError)), std::move(message), false, maxWidth, parent)
    {
        // this-> is needed because the parameter hides the inherited member.
        this->onTap = std::move(onTap);
    }

private:
    // Static, since it runs before the base class is constructed.
    static std::shared_ptr<BubbleContent> makeContent(std::function<void()> onError)
    {
        auto c = std::make_shared<VideoContent>();
        // An empty callback is not wrapped: the lambda would count as set, and calling it would
        // throw std::bad_function_call.
        if (onError)
            c->onError = [onError](const QVariantMap &) { onError(); };
        return c;
    }
};
