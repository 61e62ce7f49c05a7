/*
 * Supplies canned session descriptions, streams and connections, with switches that make media or
 * connections fail. The backend keeps guarded pointers to the connections it made, so a test can
 * drive their states after the code under test has taken them.
 */
#include "support/fake_rtc_backend.h"

QCoro::Task<QVariantMap> FakeRtcConnection::createOffer(QVariantMap)
{
    co_return QVariantMap { { "sdp", "v=0 fake offer" }, { "type", "offer" } };
}

QCoro::Task<QVariantMap> FakeRtcConnection::createAnswer(QVariantMap)
{
    co_return QVariantMap { { "sdp", "v=0 fake answer" }, { "type", "answer" } };
}

QCoro::Task<bool> FakeRtcConnection::setRemoteDescription(QVariantMap d)
{
    remote = d;
    if (remoteFails)
        co_return false;
    // A remote stream appears for an offer when no local stream was added, and once per
    // connection, so a repeated offer does not announce a second one.
    if (!stream && d.value("type") == QLatin1String("offer") && !peerStream) {
        peerStream = new FakeRtcStream(true, true);
        peerStream->setParent(this);
        emit remoteStream(peerStream);
    }
    co_return true;
}

RtcMediaStream *FakeRtcBackend::getUserMedia(const QVariantMap &constraints)
{
    mediaRequests << constraints;
    const bool video = constraints.value("video").typeId() == QMetaType::QVariantMap;
    // The microphone is checked first: with both devices absent, the microphone's fault is
    // reported.
    fault = !microphone ? microphoneFault : (video && !camera) ? cameraFault : RtcMediaFault::none;
    if (fault != RtcMediaFault::none)
        return nullptr;
    return new FakeRtcStream(true, video);
}

RtcPeerConnection *FakeRtcBackend::createPeerConnection(const QVariantMap &)
{
    if (failConnections)
        return nullptr;
    auto *c = new FakeRtcConnection();
    c->closedCount = &closedConnections;
    connections << c;
    return c;
}

void FakeRtcBackend::reportAll(const QString &state)
{
    for (const auto &c : std::as_const(connections)) {
        if (c && !c->closed)
            c->report(state);
    }
}

void FakeRtcConnection::close()
{
    // Counts a connection once, however often it is closed.
    if (!closed && closedCount)
        ++*closedCount;
    closed = true;
}
