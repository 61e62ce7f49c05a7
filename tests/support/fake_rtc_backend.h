// A scripted WebRTC engine: streams and connections that answer at once and report the ICE
// states a test tells them to.
#pragma once

#include "platform/webrtc/rtc_backend.h"

#include <QList>
#include <QPointer>

class FakeRtcStream : public RtcMediaStream {
    Q_OBJECT
public:
    FakeRtcStream(bool audio, bool video)
        : m_audio(audio)
        , m_video(video)
    {
    }
    bool hasAudio() const override { return m_audio; }
    bool hasVideo() const override { return m_video; }
    void setAudioEnabled(bool on) override { audioEnabled = on; }
    void setVideoEnabled(bool on) override { videoEnabled = on; }
    bool switchCamera() override { return front = !front; }
    void dispose() override { disposed = true; }
    void pushFrame(const QImage &frame) { deliverFrame(frame); }

    bool audioEnabled = true;
    bool videoEnabled = true;
    bool front = true;
    bool disposed = false;

private:
    bool m_audio;
    bool m_video;
};

class FakeRtcConnection : public RtcPeerConnection {
    Q_OBJECT
public:
    void addStream(RtcMediaStream *s) override { stream = s; }
    QCoro::Task<QVariantMap> createOffer(QVariantMap) override;
    QCoro::Task<QVariantMap> createAnswer(QVariantMap) override;
    void setLocalDescription(QVariantMap d) override { local = d; }
    QCoro::Task<bool> setRemoteDescription(QVariantMap d) override;
    void addIceCandidate(QVariantMap c) override { candidates << c; }
    void close() override;

    void report(const QString &state) { emit iceConnectionState(state); }
    void gather(const QVariantMap &candidate) { emit iceCandidate(candidate); }

    QPointer<RtcMediaStream> stream;
    QVariantMap local;
    QVariantMap remote;
    QList<QVariantMap> candidates;
    bool closed = false;
    bool remoteFails = false;
    FakeRtcStream *peerStream = nullptr;
    int *closedCount = nullptr;
};

class FakeRtcBackend : public RtcBackend {
public:
    bool camera = true;
    bool microphone = true;
    // Why an absent device fails to open.
    RtcMediaFault cameraFault = RtcMediaFault::noCamera;
    RtcMediaFault microphoneFault = RtcMediaFault::noMicrophone;
    // The next connection cannot be made.
    bool failConnections = false;
    QList<QPointer<FakeRtcConnection>> connections;
    QList<QVariantMap> mediaRequests;
    // Connections closed so far (closed ones are deleted soon after).
    int closedConnections = 0;
    RtcMediaFault fault = RtcMediaFault::none;

    RtcMediaStream *getUserMedia(const QVariantMap &constraints) override;
    RtcMediaFault lastMediaFault() const override { return fault; }
    RtcPeerConnection *createPeerConnection(const QVariantMap &configuration) override;
    // Every live connection reports the state.
    void reportAll(const QString &state);
};
