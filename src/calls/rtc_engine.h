// The client's WebRTC engine, from its plugin at first use: the sign-in page maps no GStreamer
// library, and a machine without the plugin still runs everything but calls.
#pragma once

class RtcBackend;

namespace RtcEngine {

// The process's backend. It loads the plugin at its first request; without the plugin it opens
// no media and no connection, and says why.
RtcBackend *backend();
// Loads the engine and makes its DTLS certificate on a worker thread.
void warmUpDtlsCertificate();

} // namespace RtcEngine
