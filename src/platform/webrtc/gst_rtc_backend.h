// The WebRTC engine on GStreamer webrtcbin: camera and microphone from GstDeviceMonitor (or a
// launch description, for tests and machines without devices), Opus and VP8, every GStreamer
// event marshalled to the thread that owns the objects.
#pragma once

#include "platform/webrtc/rtc_backend.h"

#include <QStringList>

class GstRtcBackend : public RtcBackend {
public:
    struct Options {
        // "device": the first device GstDeviceMonitor reports; else a launch description such
        // as "videotestsrc is-live=true"; "none": no such device.
        QString videoSource = QStringLiteral("device");
        QString audioSource = QStringLiteral("device");
        // False: the peer's audio ends in a counting sink instead of the speakers.
        bool playAudio = true;
        // When set, only candidates of these addresses are gathered and sent.
        QStringList localAddresses;
        // Capture size cap; the request's aspect ratio is kept.
        int maxWidth = 640;
        int maxHeight = 480;
        int fps = 30;
    };

    // No RTP for this long on a connection that had media: the peer is gone.
    static inline int rtpSilenceMs = 3000;

    explicit GstRtcBackend(Options options = fromEnvironment());

    // CORVALIN_CALL_VIDEO_SOURCE, CORVALIN_CALL_AUDIO_SOURCE, CORVALIN_CALL_LOCAL_IP (comma
    // separated), CORVALIN_CALL_MUTE_PEER=1.
    static Options fromEnvironment();
    // Initialises GStreamer once; false with the reason when it cannot run.
    static bool initialize(QString *error = nullptr);
    // The encoders of the sending connection, as launch descriptions.
    static QString videoEncoder();
    static QString audioEncoder();
    // Makes the process's DTLS certificate on a worker thread, so the first call does not wait.
    static void warmUpDtlsCertificate();

    RtcMediaStream *getUserMedia(const QVariantMap &constraints) override;
    RtcMediaFault lastMediaFault() const override { return m_fault; }
    RtcPeerConnection *createPeerConnection(const QVariantMap &configuration) override;

private:
    Options m_options;
    RtcMediaFault m_fault = RtcMediaFault::none;
};
