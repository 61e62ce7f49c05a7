// The WebRTC engine behind the calls. It is a plugin, so GStreamer and its libraries load at the
// first call, never at start-up.
#pragma once

#include "platform/webrtc/rtc_backend.h"

#include <QtPlugin>

// The plugin's root object.
class RtcEngineFactory {
public:
    virtual ~RtcEngineFactory() = default;
    // The process's engine, its sources read from the environment; the factory keeps it.
    virtual RtcBackend *backend() = 0;
    // Makes the process's DTLS certificate on a worker thread, so the first call does not wait.
    virtual void warmUpDtlsCertificate() = 0;
};

#define RtcEngineFactory_iid "org.corvalin.RtcEngineFactory/1"
Q_DECLARE_INTERFACE(RtcEngineFactory, RtcEngineFactory_iid)
