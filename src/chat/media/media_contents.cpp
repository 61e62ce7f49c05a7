/*
 * Adds one content object for each media message type to BubbleContents, with VoiceContent under
 * "sound"; the ImageContent is the kind whose click opens all of the chat.
 */
#include "chat/media/media_contents.h"

#include "chat/media/file_content.h"
#include "chat/media/image_content.h"
#include "chat/media/video_content.h"
#include "chat/media/voice_content.h"

void MediaContents::registerAll()
{
    BubbleContents::add(QStringLiteral("image"), std::make_shared<ImageContent>());
    BubbleContents::add(QStringLiteral("video"), std::make_shared<VideoContent>());
    BubbleContents::add(QStringLiteral("file"), std::make_shared<FileContent>());
    BubbleContents::add(QStringLiteral("sound"), std::make_shared<VoiceContent>());
}
