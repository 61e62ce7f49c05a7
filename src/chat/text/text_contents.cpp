/*
 * Hooks one shared LinkText into the message list's contents under "text".
 */
#include "chat/text/text_contents.h"

#include "chat/message_list/bubble_content.h"
#include "chat/text/link_text.h"

void TextContents::registerAll()
{
    BubbleContents::add(QStringLiteral("text"), std::make_shared<LinkText>());
}
