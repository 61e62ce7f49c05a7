// Shows one media stream's newest frame to whatever paints it; lives as long as the call engine.
#pragma once

#include "platform/webrtc/rtc_backend.h"

#include <QPointer>

class VideoRenderer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Forgets any stream; called at each call start.
    void initialize() { setStream(nullptr); }
    void setStream(RtcMediaStream *stream)
    {
        if (m_stream)
            disconnect(m_stream, nullptr, this, nullptr);
        m_stream = stream;
        if (stream)
            connect(stream, &RtcMediaStream::frameReady, this, &VideoRenderer::frameChanged);
        emit frameChanged();
    }
    void detach() { setStream(nullptr); }
    bool hasStream() const { return m_stream; }
    QImage frame() const { return m_stream ? m_stream->frame() : QImage(); }

signals:
    void frameChanged();

private:
    QPointer<RtcMediaStream> m_stream;
};
