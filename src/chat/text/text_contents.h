// Registers the text content kinds of the message list.
#pragma once

class TextContents {
public:
    static void registerAll();
};
