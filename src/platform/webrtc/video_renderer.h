// Shows one media stream's newest frame to whatever paints it; lives as long as the call engine.
#pragma once

#include "platform/webrtc/rtc_backend.h"

#include <QHash>
#include <QPointer>
#include <QSize>

class VideoRenderer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Forgets any stream; called at each call start.
    void initialize() { setStream(nullptr); }
    void setStream(RtcMediaStream *stream)
    {
        if (m_stream) {
            disconnect(m_stream, nullptr, this, nullptr);
            m_stream->setShownSize({});
        }
        m_stream = stream;
        if (stream) {
            connect(stream, &RtcMediaStream::frameReady, this, &VideoRenderer::frameChanged);
            stream->setShownSize(m_shown);
        }
        emit frameChanged();
    }
    void detach() { setStream(nullptr); }
    bool hasStream() const { return m_stream; }
    QImage frame() const { return m_stream ? m_stream->frame() : QImage(); }

    // `viewer` paints this renderer's frames at `size` (device pixels), or none when empty. The
    // stream makes frames only for the largest picture shown; a destroyed viewer shows none.
    // Bookkeeping of who looks, hence callable on a renderer that is only read.
    void setShownSize(const QObject *viewer, QSize size) const
    {
        if (size.isEmpty()) {
            if (m_viewers.remove(viewer))
                disconnect(viewer, &QObject::destroyed, this, nullptr);
        } else {
            if (!m_viewers.contains(viewer))
                connect(viewer, &QObject::destroyed, this,
                    [this, viewer] { setShownSize(viewer, {}); });
            m_viewers.insert(viewer, size);
        }
        QSize shown;
        for (const QSize &s : std::as_const(m_viewers))
            shown = shown.expandedTo(s);
        if (shown == m_shown)
            return;
        m_shown = shown;
        if (m_stream)
            m_stream->setShownSize(shown);
    }
    QSize shownSize() const { return m_shown; }

signals:
    void frameChanged();

private:
    QPointer<RtcMediaStream> m_stream;
    mutable QHash<const QObject *, QSize> m_viewers;
    mutable QSize m_shown;
};
