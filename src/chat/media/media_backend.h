// Finds the audio and video plugin on first use; tests install a fake in its place.
#pragma once

#include "foundation/media_backend_plugin.h"

class MediaBackend {
public:
    // The factory, or null when the plugin cannot be loaded (no audio or video then).
    static MediaBackendFactory *factory();
    // Replaces the factory (not owned); nullptr goes back to the plugin.
    static void setFactoryForTest(MediaBackendFactory *factory);
};
