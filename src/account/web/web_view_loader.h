// Finds the web engine plugin the first time a web page opens; tests install a fake engine.
#pragma once

class WebViewFactory;

namespace WebViewLoader {
// The engine, loaded on first use; null when the plugin is missing (logged once).
WebViewFactory *factory();
// A stand-in engine (not owned); null goes back to the plugin.
void install(WebViewFactory *factory);
} // namespace WebViewLoader
