// The voice row of a message as a widget (`isRight`: the own message's mirrored layout).
#pragma once

#include "chat/media/media_content_widget.h"
#include "chat/media/voice_content.h"

class VoicePlayer : public MediaContentWidget {
    Q_OBJECT
public:
    explicit VoicePlayer(QVariantMap message, bool isRight = false, QWidget *parent = nullptr)
        : MediaContentWidget(
            std::make_shared<VoiceContent>(), std::move(message), isRight, 400, parent)
    {
    }
};
