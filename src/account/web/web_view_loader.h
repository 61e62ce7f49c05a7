// Finds the web engine plugin the first time a web page opens; tests install a fake engine.
#pragma once

class WebViewFactory;

namespace WebViewLoader {
// The engine, loaded on first use; null when the plugin is missing (logged once).
WebViewFactory *factory();
// A stand-in engine (not owned); null goes back to the plugin.
void install(WebViewFactory *factory);
// Whether the engine may start: its sandbox cannot hold a process run as root, so there only
// when the sandbox was turned off explicitly.
bool engineMayStart(bool asRoot, bool sandboxTurnedOff);
} // namespace WebViewLoader
