#include "calls/rtc_engine.h"

#include "foundation/plugin_loading.h"
#include "platform/webrtc/rtc_engine_plugin.h"

namespace {

RtcEngineFactory *factory()
{
    // The static keeps a null result too, so a failed load is not tried again.
    static RtcEngineFactory *loaded = PluginLoading::load<RtcEngineFactory>(
        QStringLiteral("corvalin_rtc"), "[call] no call engine:");
    return loaded;
}

RtcBackend *engine()
{
    RtcEngineFactory *f = factory();
    return f ? f->backend() : nullptr;
}

// Stands for the plugin's backend until the first request loads it.
class DeferredBackend final : public RtcBackend {
public:
    RtcMediaStream *getUserMedia(const QVariantMap &constraints) override
    {
        RtcBackend *e = engine();
        return e ? e->getUserMedia(constraints) : nullptr;
    }
    RtcMediaFault lastMediaFault() const override
    {
        RtcBackend *e = engine();
        return e ? e->lastMediaFault() : RtcMediaFault::other;
    }
    RtcPeerConnection *createPeerConnection(const QVariantMap &configuration) override
    {
        RtcBackend *e = engine();
        return e ? e->createPeerConnection(configuration) : nullptr;
    }
};

} // namespace

RtcBackend *RtcEngine::backend()
{
    static DeferredBackend deferred;
    return &deferred;
}

void RtcEngine::warmUpDtlsCertificate()
{
    // Asks the factory directly, so this call too can trigger the plugin load.
    if (RtcEngineFactory *f = factory())
        f->warmUpDtlsCertificate();
}
