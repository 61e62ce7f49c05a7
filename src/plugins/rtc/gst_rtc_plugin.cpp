// The GStreamer engine of the calls, loaded by the call device at the first call.
#include "platform/webrtc/gst_rtc_backend.h"
#include "platform/webrtc/rtc_engine_plugin.h"

#include <QObject>

class GstRtcEnginePlugin : public QObject, public RtcEngineFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID RtcEngineFactory_iid)
    Q_INTERFACES(RtcEngineFactory)
public:
    RtcBackend *backend() override
    {
        static auto *engine = new GstRtcBackend();
        return engine;
    }
    void warmUpDtlsCertificate() override { GstRtcBackend::warmUpDtlsCertificate(); }
};

#include "gst_rtc_plugin.moc"
