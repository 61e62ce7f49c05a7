// Registers the media contents with the message list: "image", "video", "file" and "sound".
#pragma once

class MediaContents {
public:
    static void registerAll();
};
