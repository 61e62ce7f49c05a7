// The WebRTC engine as the call engine sees it: local and remote media streams, one-way peer
// connections and the backend that makes both. A GStreamer backend serves the client; tests may
// put a scripted one in its place.
#pragma once

#include <QImage>
#include <QObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

// Camera and microphone (local), or what the peer sends (remote).
class RtcMediaStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool hasAudio() const = 0;
    virtual bool hasVideo() const = 0;
    // Disabled tracks keep flowing: silence and black frames, so the peer stays in step.
    virtual void setAudioEnabled(bool on) = 0;
    virtual void setVideoEnabled(bool on) = 0;
    // The desktop has no earpiece: kept so the engine's switch has somewhere to go.
    virtual void setSpeakerphone(bool on) { Q_UNUSED(on); }
    // Moves to the next camera; true when the front (first) camera is active afterwards.
    virtual bool switchCamera() = 0;
    // Stops the devices; the stream shows nothing afterwards.
    virtual void dispose() = 0;

    // The largest picture of this stream on screen, in device pixels; empty while none is shown.
    // Frames are made for the screen only while shown, and no larger than that picture needs.
    virtual void setShownSize(QSize size) { Q_UNUSED(size); }

    // The newest video frame made for the screen; null before the first.
    QImage frame() const { return m_frame; }
    // Frames and audio buffers that arrived (decoded), shown or not.
    virtual int framesReceived() const { return m_frames; }
    virtual int audioBuffersReceived() const { return m_audioBuffers; }

signals:
    void frameReady();

protected:
    void deliverFrame(QImage frame)
    {
        m_frame = std::move(frame);
        ++m_frames;
        emit frameReady();
    }
    void deliverAudio() { ++m_audioBuffers; }

private:
    QImage m_frame;
    int m_frames = 0;
    int m_audioBuffers = 0;
};

// One one-way connection. Descriptions are {"sdp", "type"}; candidates are
// {"candidate", "sdpMid", "sdpMLineIndex"}.
class RtcPeerConnection : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The sending connection carries the stream's tracks.
    virtual void addStream(RtcMediaStream *stream) = 0;
    // Constraints: {"mandatory": {"offerToReceiveAudio", "offerToReceiveVideo"}}. Both raise
    // std::runtime_error when the engine gives no description.
    virtual QCoro::Task<QVariantMap> createOffer(QVariantMap constraints) = 0;
    virtual QCoro::Task<QVariantMap> createAnswer(QVariantMap constraints) = 0;
    virtual void setLocalDescription(QVariantMap description) = 0;
    // False when the description cannot be applied.
    virtual QCoro::Task<bool> setRemoteDescription(QVariantMap description) = 0;
    // A candidate the connection cannot apply is dropped.
    virtual void addIceCandidate(QVariantMap candidate) = 0;
    // Synchronous: nothing is reported after it returns.
    virtual void close() = 0;

signals:
    void iceCandidate(const QVariantMap &candidate);
    // "new", "checking", "connected", "completed", "failed", "disconnected", "closed".
    void iceConnectionState(const QString &state);
    // The peer's media, once the peer's offer is applied (receiving connection).
    void remoteStream(RtcMediaStream *stream);
};

// Why local media could not be opened: a device the machine does not have is not a refusal.
enum class RtcMediaFault {
    none,
    noMicrophone,
    noCamera,
    microphoneUnusable,
    cameraUnusable,
    // Anything else: the engine cannot run, or the media could not be put together.
    other,
};

class RtcBackend {
public:
    virtual ~RtcBackend() = default;
    // {"audio": true, "video": false | {"width", "height", "facingMode"}}; null when the devices
    // asked for cannot be opened. The caller owns the stream.
    virtual RtcMediaStream *getUserMedia(const QVariantMap &constraints) = 0;
    // Why the last getUserMedia gave no stream; none after one that gave a stream.
    virtual RtcMediaFault lastMediaFault() const = 0;
    // {"iceServers": [{"url", "username", "credential"}]}. The caller owns the connection.
    virtual RtcPeerConnection *createPeerConnection(const QVariantMap &configuration) = 0;
};
