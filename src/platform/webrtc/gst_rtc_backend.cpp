/*
 * Runs calls over two kinds of GStreamer pipeline: getUserMedia builds the sending one, with
 * camera and microphone encoded into its webrtcbin, and a receiving GstPeerConnection builds its
 * own on first use. Streams and connections share a Core with GStreamer's threads; callbacks post
 * their news through it to the owner's thread, and its closed flag silences them before teardown.
 * Frames pass a ScreenBranch valve, wait in the Core's single slot and reach the stream as images.
 * A sending connection must get its local stream before any description call, since those calls
 * otherwise build a receiving pipeline.
 */
#include "platform/webrtc/gst_rtc_backend.h"

#include "platform/monotonic_clock.h"
#include "platform/webrtc/ice_config.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <qcoro/qcorofuture.h>

#include <atomic>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// What GStreamer's threads share with the UI thread. Callbacks hold it through a heap
// shared_ptr, so it outlives a callback still running while the owner closes.
struct Core : std::enable_shared_from_this<Core> {
    // Guards closed, owner, pendingFrame and framePosted once callbacks run. The pipeline and
    // webrtc pointers are not covered: they belong to the owner's thread, and streaming threads
    // find their elements in other ways, as onPadAdded does through webrtcbin's parent.
    std::mutex mutex;
    bool closed = false;
    QObject *owner = nullptr;
    GstElement *pipeline = nullptr;
    GstElement *webrtc = nullptr;
    // When the newest RTP buffer arrived on any received pad, in MonotonicClock milliseconds; 0
    // until the first one, which the watchdog takes as nothing to judge yet.
    std::atomic<qint64> lastRtpMs { 0 };
    // Set on the UI thread and read by the camera probe for each frame, so turning the camera off
    // needs no change to the running pipeline.
    std::atomic<bool> blackOut { false };
    // Decoded (or captured) frames and decoded audio buffers, counted where they pass.
    std::atomic<int> frames { 0 };
    std::atomic<int> audioBuffers { 0 };
    QImage pendingFrame;
    bool framePosted = false;
    // Set by the owner's constructor. The object passed in is that same owner, so the function may
    // cast it back to the owner's class.
    std::function<void(QObject *, QImage)> frameSink;
    // The size of the frames before the screen branch, when it changes.
    std::function<void(QObject *, QSize)> sourceSink;

    // Runs `fn` on the owner's thread, unless the owner closed meanwhile.
    void post(std::function<void(QObject *)> fn)
    {
        // The lock is held while the call is queued, so shut cannot clear the owner between the
        // test and its use. Queueing also means fn never runs inside this lock, so it may take the
        // mutex itself.
        std::lock_guard lock(mutex);
        if (closed || !owner)
            return;
        QObject *o = owner;
        QMetaObject::invokeMethod(
            o,
            [self = shared_from_this(), o, fn = std::move(fn)] {
                // shut may have run between queueing and delivery; this second test keeps fn away
                // from members already torn down. The captured reference keeps the Core alive
                // until then.
                if (!self->isClosed())
                    fn(o);
            },
            Qt::QueuedConnection);
    }
    bool isClosed()
    {
        std::lock_guard lock(mutex);
        return closed;
    }
    void shut()
    {
        // After this no new call is queued and those already queued do nothing, so teardown starts
        // here. The lock must not be held while the pipeline stops: stopping waits for streaming
        // threads, which may themselves be waiting for this mutex in post.
        std::lock_guard lock(mutex);
        closed = true;
        owner = nullptr;
    }
    // The newest frame waits in one slot; at most one delivery is queued, so a slow UI drops
    // frames instead of queueing them.
    void offerFrame(QImage image)
    {
        {
            // This scope ends before post, which takes the same non-recursive mutex. If frames A,
            // B and C arrive before the UI thread runs, A queues the delivery, B and C each
            // replace the slot's content, and the UI gets C.
            std::lock_guard lock(mutex);
            pendingFrame = std::move(image);
            if (framePosted)
                return;
            // The delivery alone clears this flag, so a post refused for want of an owner would
            // leave it set. Local frames cannot cause that before the stream exists, because the
            // screen valve stays closed until the stream is told a shown size.
            framePosted = true;
        }
        post([self = shared_from_this()](QObject *o) {
            QImage f;
            {
                std::lock_guard lock(self->mutex);
                // Slot and flag change under one lock, so a frame arriving just afterwards queues
                // a delivery of its own.
                f = std::move(self->pendingFrame);
                self->framePosted = false;
            }
            if (self->frameSink)
                self->frameSink(o, std::move(f));
        });
    }
};
using CoreRef = std::shared_ptr<Core>;

gpointer hold(const CoreRef &core)
{
    // Each registration with GStreamer gets its own heap copy of the reference and a matching
    // destroy notify, so the Core lives until the last callback that can reach it is gone.
    return new CoreRef(core);
}
void releaseHold(gpointer data)
{
    delete static_cast<CoreRef *>(data);
}
void releaseClosure(gpointer data, GClosure *)
{
    releaseHold(data);
}
Core *coreOf(gpointer data)
{
    // Borrowed from the registration's hold. Code that needs the Core after the callback returns
    // must capture shared_from_this instead.
    return static_cast<CoreRef *>(data)->get();
}

GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
{
    // Runs in whichever thread posted the message, often a streaming thread, so nothing here may
    // wait or change the pipeline's state.
    Core *core = coreOf(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_LATENCY:
        // webrtcbin adds its transport sinks after negotiation; the latency is ours to redo,
        // and never in the posting thread.
        core->post([self = core->shared_from_this()](QObject *) {
            if (self->pipeline)
                gst_bin_recalculate_latency(GST_BIN(self->pipeline));
        });
        break;
    case GST_MESSAGE_ERROR: {
        GError *err = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &err, &debug);
        qWarning().noquote() << "[call] media error from" << GST_OBJECT_NAME(message->src) << ":"
                             << (err ? err->message : "?");
        if (err)
            g_error_free(err);
        g_free(debug);
        break;
    }
    default:
        break;
    }
    // A sync handler that drops a message owns it.
    gst_message_unref(message);
    // Dropping each message here keeps the bus queue empty, so no GLib main loop is needed to read
    // it.
    return GST_BUS_DROP;
}

void watchBus(GstElement *pipeline, const CoreRef &core)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, &onBusMessage, hold(core), &releaseHold);
    gst_object_unref(bus);
}

void unwatchBus(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    // Clearing the handler runs its destroy notify, which gives back the bus's hold on the Core.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
}

// A decoded frame that a QImage shows in place: mapped until the last copy of the image goes.
struct MappedFrame {
    // A reference of its own: the pixels lie in this sample's buffer, which must last as long as
    // the image.
    GstSample *sample;
    GstVideoFrame frame;
};

void releaseMappedFrame(void *data)
{
    // QImage calls this when the last copy sharing the pixels goes, in whichever thread drops it.
    auto *m = static_cast<MappedFrame *>(data);
    gst_video_frame_unmap(&m->frame);
    gst_sample_unref(m->sample);
    delete m;
}

// The frame without a copy: a fresh frame-sized block per frame, allocated on the streaming
// threads, is what kept hundreds of megabytes resident after a few calls.
QImage imageOf(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    // Width, height and stride come from the caps; without them the pixels cannot be laid out, and
    // the null image returned is skipped by onVideoSample.
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    // On the heap because the image needs the mapping after this function returns. Once mapped it
    // belongs to the image's cleanup; until then the failure path has to free it.
    auto *m = new MappedFrame { gst_sample_ref(sample), {} };
    if (!gst_video_frame_map(&m->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(m->sample);
        delete m;
        return {};
    }
    // BGRx is RGB32 on little-endian machines. The image is read-only: a writer gets a copy.
    return QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&m->frame, 0)),
        GST_VIDEO_FRAME_WIDTH(&m->frame), GST_VIDEO_FRAME_HEIGHT(&m->frame),
        GST_VIDEO_FRAME_PLANE_STRIDE(&m->frame, 0), QImage::Format_RGB32, &releaseMappedFrame, m);
}

GstFlowReturn onVideoSample(GstAppSink *sink, gpointer data)
{
    GstSample *sample = gst_app_sink_pull_sample(sink);
    // A null sample means the sink has stopped or reached the end of its stream, which is no error
    // for the streaming thread.
    if (!sample)
        return GST_FLOW_OK;
    QImage image = imageOf(sample);
    // imageOf took its own reference, so the image stays valid after this one is dropped.
    gst_sample_unref(sample);
    if (!image.isNull())
        coreOf(data)->offerFrame(std::move(image));
    return GST_FLOW_OK;
}

void attachVideoSink(GstElement *sink, const CoreRef &core)
{
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = &onVideoSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, hold(core), &releaseHold);
}

GstPadProbeReturn onDecodedAudio(GstPad *, GstPadProbeInfo *, gpointer data)
{
    ++coreOf(data)->audioBuffers;
    return GST_PAD_PROBE_OK;
}

// Before the screen branch's valve: every frame counts; a new size goes to the owner.
GstPadProbeReturn onFrameBeforeScreen(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    Core *core = coreOf(data);
    // The probe is installed for buffers and for events, and the two need different accessors, so
    // buffers are dealt with first.
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        ++core->frames;
        return GST_PAD_PROBE_OK;
    }
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo vi;
    if (caps && gst_video_info_from_caps(&vi, caps)) {
        const QSize size(GST_VIDEO_INFO_WIDTH(&vi), GST_VIDEO_INFO_HEIGHT(&vi));
        // ScreenBranch belongs to the UI thread, so the size travels as a value instead of being
        // applied here.
        core->post([self = core->shared_from_this(), size](QObject *o) {
            if (self->sourceSink)
                self->sourceSink(o, size);
        });
    }
    return GST_PAD_PROBE_OK;
}

void countAt(GstElement *bin, const char *name, const CoreRef &core, bool video)
{
    GstElement *e = gst_bin_get_by_name(GST_BIN(bin), name);
    // A missing name is normal: onPadAdded asks each branch for peerdec, which a video branch does
    // not have.
    if (!e)
        return;
    // Video is counted at the valve's entry, so frames count even while no picture shows them.
    // Audio is counted at the decoder's exit, so it proves that decoding works.
    GstPad *pad = gst_element_get_static_pad(e, video ? "sink" : "src");
    if (video)
        gst_pad_add_probe(pad,
            GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            &onFrameBeforeScreen, hold(core), &releaseHold);
    else
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER, &onDecodedAudio, hold(core), &releaseHold);
    gst_object_unref(pad);
    gst_object_unref(e);
}

using ElementRef = std::shared_ptr<GstElement>;
ElementRef elementOf(GstElement *bin, const char *name)
{
    GstElement *e = gst_bin_get_by_name(GST_BIN(bin), name);
    // The lookup hands over a reference, which the deleter returns. The element thus stays valid
    // while a queued call carries it to the UI thread.
    return e ? ElementRef(e, [](GstElement *x) { gst_object_unref(x); }) : ElementRef();
}

// The end of a video branch that makes frames for the screen (UI thread only). Its valve stays
// closed while no picture shows them; open, one conversion makes the frames as large as the
// largest picture needs to cover it, never above the size that arrives.
class ScreenBranch {
public:
    void attach(ElementRef valve, ElementRef size)
    {
        m_valve = std::move(valve);
        m_size = std::move(size);
        // A newly attached capsfilter carries no size yet, so the size remembered from an earlier
        // one must not stop it from being set. A shown size asked for before attaching is still in
        // m_shown and takes effect in apply.
        m_made = {};
        apply();
    }
    void release()
    {
        // Without a valve apply returns at once, so later calls to setShown and setSource just
        // store their values.
        m_valve.reset();
        m_size.reset();
    }
    void setShown(QSize shown)
    {
        m_shown = shown;
        apply();
    }
    void setSource(QSize source)
    {
        m_source = source;
        apply();
    }
    // The source halved as often as it still covers `shown`: scaling by halves is cheap, where
    // any other ratio costs more than converting the whole frame; the painter does the rest.
    static QSize coverSize(QSize shown, QSize source)
    {
        // For a picture of 150x100 and a source of 640x480 the steps are 320x240 and 160x120;
        // there it stops, as 160 is less than twice 150. A picture larger than half the source in
        // either direction keeps the source's size. Dividing by 4 before doubling keeps both sides
        // even, which suits I420's half-sized chroma planes: 90 becomes 44, not 45.
        QSize size = source;
        while (size.width() >= 2 * shown.width() && size.height() >= 2 * shown.height()
            && size.width() >= 32 && size.height() >= 32)
            size = QSize(size.width() / 4 * 2, size.height() / 4 * 2);
        return size;
    }

private:
    void apply()
    {
        if (!m_valve)
            return;
        if (!m_shown.isEmpty() && !m_source.isEmpty()) {
            const QSize size = coverSize(m_shown, m_source);
            // Setting the caps makes the branch negotiate again, so a resize that leads to the
            // same halved size changes nothing.
            if (size != m_made) {
                m_made = size;
                GstCaps *caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT,
                    size.width(), "height", G_TYPE_INT, size.height(), nullptr);
                g_object_set(m_size.get(), "caps", caps, nullptr);
                gst_caps_unref(caps);
            }
        }
        // The valve moves last, so the first frame let through already meets the new size. While
        // the source's size is unknown the capsfilter keeps its open caps and frames pass
        // unscaled.
        g_object_set(m_valve.get(), "drop", m_shown.isEmpty() ? TRUE : FALSE, nullptr);
    }

    ElementRef m_valve;
    ElementRef m_size;
    QSize m_shown;
    QSize m_source;
    QSize m_made;
};

// The frames for the screen: closed until shown, scaled while still I420, converted once.
const char *const kScreenTail = "valve name=screen drop=true ! videoscale ! capsfilter "
                                "name=screensize caps=video/x-raw ! videoconvert ! "
                                "video/x-raw,format=BGRx ! ";

// Camera off: frames keep flowing, filled black, so encoder and decoder stay in step.
GstPadProbeReturn onCameraFrame(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    if (!coreOf(data)->blackOut.load())
        return GST_PAD_PROBE_OK;
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstVideoInfo vi;
    const bool ok = caps && gst_video_info_from_caps(&vi, caps);
    if (caps)
        gst_caps_unref(caps);
    if (!ok)
        return GST_PAD_PROBE_OK;
    // The buffer may be shared with other holders. Making it writable copies it in that case and
    // consumes the old reference, so the probe has to pass the returned buffer on.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &vi, buffer, GST_MAP_WRITE)) {
        for (guint c = 0; c < GST_VIDEO_FRAME_N_COMPONENTS(&frame); ++c) {
            auto *p = static_cast<guint8 *>(GST_VIDEO_FRAME_COMP_DATA(&frame, c));
            const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, c);
            const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c);
            // Component 0 is luma, where 16 is black in video range; the two chroma components are
            // neutral at 128. Whole strides are filled, row padding included, so one call covers a
            // plane.
            memset(p, c == 0 ? 16 : 128, size_t(stride) * size_t(rows));
        }
        gst_video_frame_unmap(&frame);
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn onRtp(GstPad *, GstPadProbeInfo *, gpointer data)
{
    coreOf(data)->lastRtpMs.store(MonotonicClock::ms());
    return GST_PAD_PROBE_OK;
}

// "device": the first device of the class GstDeviceMonitor reports; "none": nothing; else a
// launch description. The source is opened (NULL -> READY) here: failing that, it is unusable.
// `missing` tells a machine without such a device from one whose device would not open.
GstElement *openSource(const QString &description, const char *deviceClass, bool *missing)
{
    GstElement *source = nullptr;
    *missing = false;
    if (description == QLatin1String("none")) {
        *missing = true;
        return nullptr;
    }
    if (description == QLatin1String("device")) {
        GstDeviceMonitor *monitor = gst_device_monitor_new();
        gst_device_monitor_add_filter(monitor, deviceClass, nullptr);
        GList *devices = gst_device_monitor_get_devices(monitor);
        for (GList *l = devices; l && !source; l = l->next) {
            GstDevice *device = GST_DEVICE(l->data);
            GstStructure *props = gst_device_get_properties(device);
            const gchar *klass = props ? gst_structure_get_string(props, "device.class") : nullptr;
            // A sound server lists the monitor of an output as a source too. Picking it would send
            // what the machine plays, the peer's own voice included, instead of the microphone.
            const bool monitorOfSink = klass && g_strcmp0(klass, "monitor") == 0;
            if (props)
                gst_structure_free(props);
            // The loop ends with the first device that yields an element; one that yields none is
            // passed over.
            if (!monitorOfSink)
                source = gst_device_create_element(device, nullptr);
        }
        g_list_free_full(devices, gst_object_unref);
        gst_object_unref(monitor);
        if (!source) {
            *missing = true;
            return nullptr;
        }
    } else {
        GError *err = nullptr;
        // TRUE turns the description's unlinked ends into pads of the bin, so it links like a
        // device's element. The parser can report an error and still return a partly built bin,
        // which is then released.
        source = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &err);
        if (err) {
            qWarning().noquote() << "[call] source" << description << "unusable:" << err->message;
            g_error_free(err);
            if (source)
                gst_object_unref(source);
            return nullptr;
        }
    }
    if (!source)
        return nullptr;
    // Turns the floating reference into one the caller owns. It stays valid after the element
    // joins a pipeline and has to be released separately.
    gst_object_ref_sink(source);
    // A busy or forbidden device fails here, before any pipeline is built around it. missing stays
    // false then, which getUserMedia reports as unusable, not absent.
    if (gst_element_set_state(source, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(source, GST_STATE_NULL);
        gst_object_unref(source);
        return nullptr;
    }
    return source;
}

GstElement *branch(const QString &description)
{
    GError *err = nullptr;
    // The returned bin has a floating reference, which adding it to a pipeline takes over. Its
    // open ends become pads named sink and src, the names the linking code asks for.
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &err);
    if (err) {
        qWarning().noquote() << "[call] pipeline branch refused:" << err->message;
        g_error_free(err);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

GstElement *newWebrtc()
{
    GstElement *webrtc = gst_element_factory_make("webrtcbin", nullptr);
    if (!webrtc)
        return nullptr;
    // All media share one transport, so one ICE and DTLS setup serves both audio and video.
    gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
    // The jitter buffer's depth in milliseconds: packets out of order by less than this can still
    // be sorted, at the price of that much delay.
    g_object_set(webrtc, "latency", 100u, nullptr);
    // A vanished peer is otherwise never noticed; UPnP would open router ports.
    GstObject *ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // The inner agent and its properties depend on the installed libraries, so each is looked
        // up before use; where one is missing, its default stays in force.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject *agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                GObjectClass *klass = G_OBJECT_GET_CLASS(agent);
                if (g_object_class_find_property(klass, "keepalive-conncheck"))
                    g_object_set(agent, "keepalive-conncheck", TRUE, nullptr);
                if (g_object_class_find_property(klass, "upnp"))
                    g_object_set(agent, "upnp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        gst_object_unref(ice);
    }
    return webrtc;
}

QStringList midsOf(const QString &sdp)
{
    // Gives one entry per m-line, empty where that section has no mid, so a position in the list
    // equals the candidate's m-line index. An audio section with mid 0 followed by a video section
    // with mid 1 gives "0", "1". Attributes before the first m-line are skipped because index is
    // still -1.
    QStringList mids;
    int index = -1;
    for (const QString &line : sdp.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        if (line.startsWith(QLatin1String("m="))) {
            ++index;
            mids << QString();
        } else if (index >= 0 && line.startsWith(QLatin1String("a=mid:"))) {
            mids[index] = line.mid(6).trimmed();
        }
    }
    return mids;
}

bool offersKind(const QString &sdp, const char *kind)
{
    // The leading newline ties the match to the start of a line; the second test covers a text
    // that begins with the m-line itself.
    return sdp.contains(QLatin1String("\nm=") + QLatin1String(kind))
        || sdp.startsWith(QLatin1String("m=") + QLatin1String(kind));
}

class GstStream : public RtcMediaStream {
public:
    GstStream(CoreRef core, std::shared_ptr<ScreenBranch> screen, QObject *parent)
        : RtcMediaStream(parent)
        , m_core(std::move(core))
        , m_screen(std::move(screen))
    {
    }
    void frameIn(QImage f) { deliverFrame(std::move(f)); }
    void setShownSize(QSize size) override { m_screen->setShown(size); }
    int framesReceived() const override { return m_core->frames.load(); }
    int audioBuffersReceived() const override { return m_core->audioBuffers.load(); }

protected:
    CoreRef m_core;
    // Shared with whoever attaches the valve, which for a remote stream is the connection,
    // possibly after the shown size was set.
    std::shared_ptr<ScreenBranch> m_screen;
};

// The peer's media, fed by the receiving connection's decoders.
class GstRemoteStream : public GstStream {
public:
    GstRemoteStream(
        CoreRef core, std::shared_ptr<ScreenBranch> screen, bool audio, bool video, QObject *parent)
        : GstStream(std::move(core), std::move(screen), parent)
        , m_audio(audio)
        , m_video(video)
    {
    }
    bool hasAudio() const override { return m_audio; }
    bool hasVideo() const override { return m_video; }
    void setAudioEnabled(bool) override { }
    void setVideoEnabled(bool) override { }
    bool switchCamera() override { return true; }
    // The connection owns the receiving pipeline and stops it in close, so there is nothing to
    // free here.
    void dispose() override { }

private:
    bool m_audio;
    bool m_video;
};

// Camera and microphone, encoded into the sending webrtcbin from the moment they open, so the
// preview runs before any negotiation.
class GstLocalStream : public GstStream {
public:
    GstLocalStream(CoreRef core, std::shared_ptr<ScreenBranch> screen, bool audio, bool video,
        QObject *parent = nullptr)
        : GstStream(std::move(core), std::move(screen), parent)
        , m_audio(audio)
        , m_video(video)
    {
        // Posts reach the stream from here on. Size events that passed earlier were dropped for
        // want of an owner, which is why getUserMedia sets the source size directly.
        m_core->owner = this;
        m_core->frameSink = [](QObject *o, QImage f) { static_cast<GstStream *>(o)->frameIn(f); };
        m_core->sourceSink = [](QObject *o, QSize size) {
            static_cast<GstLocalStream *>(o)->m_screen->setSource(size);
        };
    }
    ~GstLocalStream() override { GstLocalStream::dispose(); }

    bool hasAudio() const override { return m_audio; }
    bool hasVideo() const override { return m_video; }
    void setAudioEnabled(bool on) override
    {
        if (!m_core->pipeline)
            return;
        if (GstElement *mic = gst_bin_get_by_name(GST_BIN(m_core->pipeline), "mic")) {
            // Muting silences the samples but leaves them flowing, so the encoder and the peer's
            // decoder keep their timing and nothing is renegotiated.
            g_object_set(mic, "mute", on ? FALSE : TRUE, nullptr);
            gst_object_unref(mic);
        }
    }
    void setVideoEnabled(bool on) override { m_core->blackOut.store(!on); }
    // One camera on the desktop counts as the front one; with none there is nothing to switch.
    bool switchCamera() override { return true; }
    void dispose() override
    {
        // A null pipeline marks the stream as disposed, so an explicit call followed by the
        // destructor does the work once.
        if (!m_core->pipeline)
            return;
        // Callbacks are silenced first, then stopping the pipeline waits for its streaming
        // threads, and the references go last because the steps between still use the elements. A
        // connection that added this stream holds references of its own, so it is left with
        // stopped elements, not freed ones.
        m_core->shut();
        gst_element_set_state(m_core->pipeline, GST_STATE_NULL);
        m_screen->release();
        unwatchBus(m_core->pipeline);
        gst_object_unref(m_core->webrtc);
        gst_object_unref(m_core->pipeline);
        m_core->webrtc = nullptr;
        m_core->pipeline = nullptr;
    }
    GstElement *webrtc() const { return m_core->webrtc; }
    GstElement *pipeline() const { return m_core->pipeline; }

private:
    bool m_audio;
    bool m_video;
};

struct PromiseContext {
    CoreRef core;
    // The key of the waiting promise in the connection's m_pending.
    int id;
    const char *field; // "offer", "answer", or null for a plain completion
};

void releasePromiseContext(gpointer data)
{
    delete static_cast<PromiseContext *>(data);
}

class GstPeerConnection;
// Declared ahead because the callbacks stand before the class. This function casts the Core's
// owner to GstPeerConnection, which holds because promise contexts are made in request, from the
// connection's own Core.
void resolvePending(QObject *owner, int id, QVariantMap result);

void onPromise(GstPromise *promise, gpointer data)
{
    auto *ctx = static_cast<PromiseContext *>(data);
    QVariantMap result;
    // The reply belongs to the promise, so everything needed is copied into the map before the
    // promise is released.
    const GstStructure *reply = gst_promise_get_reply(promise);
    if (ctx->field) {
        GstWebRTCSessionDescription *desc = nullptr;
        // A failed creation has no such field; the map then stays empty, and describe turns that
        // into an exception.
        if (reply && gst_structure_has_field(reply, ctx->field))
            gst_structure_get(
                reply, ctx->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
        if (desc) {
            gchar *text = gst_sdp_message_as_text(desc->sdp);
            result.insert(QStringLiteral("sdp"), QString::fromUtf8(text));
            result.insert(QStringLiteral("type"),
                QString::fromUtf8(gst_webrtc_sdp_type_to_string(desc->type)));
            g_free(text);
            gst_webrtc_session_description_free(desc);
        }
    } else {
        // Success replies with no structure; a failure carries "error".
        const bool failed = reply && gst_structure_has_field(reply, "error");
        result.insert(QStringLiteral("ok"), !failed);
    }
    gst_promise_unref(promise);
    const int id = ctx->id;
    ctx->core->post([id, result](QObject *o) { resolvePending(o, id, result); });
}

const char *iceStateName(GstWebRTCICEConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW:
        return "new";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING:
        return "checking";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
        return "connected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
        return "completed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
        return "failed";
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
        return "disconnected";
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED:
        return "closed";
    }
    // Reached for a value outside the enum, so the caller still gets a valid string.
    return "new";
}

void emitCandidate(QObject *owner, guint mline, QString candidate);
void emitIceState(QObject *owner, QString state);
void remoteTrackLinked(QObject *owner, QString kind);
void attachScreen(QObject *owner, ElementRef valve, ElementRef size);

void onIceCandidate(GstElement *, guint mline, gchar *candidate, gpointer data)
{
    // GStreamer's string lasts as long as the signal, so a copy goes to the owner's thread.
    const QString text = QString::fromUtf8(candidate);
    coreOf(data)->post([mline, text](QObject *o) { emitCandidate(o, mline, text); });
}

void onIceState(GstElement *webrtc, GParamSpec *, gpointer data)
{
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    // Read in the notifying thread and passed on as a value: by the time the posted call runs, the
    // element may be in another state, and reading it there would lose this one.
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    const QString name = QString::fromLatin1(iceStateName(state));
    coreOf(data)->post([name](QObject *o) { emitIceState(o, name); });
}

struct PadContext {
    // A reference beside the playback choice, so this context does for pad-added what hold does
    // for the other callbacks.
    CoreRef core;
    bool playAudio;
};
void releasePadContext(gpointer data, GClosure *)
{
    delete static_cast<PadContext *>(data);
}

// Streaming thread: a src pad left unlinked would return not-linked, so the decoder is built
// here; only the news is marshalled.
void onPadAdded(GstElement *webrtc, GstPad *pad, gpointer data)
{
    auto *ctx = static_cast<PadContext *>(data);
    // The signal announces sink pads too, which carry no received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    // A pad this new may have no negotiated caps yet; the query then tells what it can produce.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    QString encoding;
    if (caps && gst_caps_get_size(caps) > 0) {
        const gchar *e = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
        // Codec names are compared in upper case, so "opus" and "OPUS" take the same branch.
        encoding = QString::fromUtf8(e ? e : "").toUpper();
    }
    if (caps)
        gst_caps_unref(caps);
    QString description;
    QString kind;
    if (encoding == QLatin1String("VP8")) {
        kind = QStringLiteral("video");
        // The depayloader asks for a keyframe and waits for it after a loss, so no picture built
        // on missing data is shown. The sink keeps one frame and drops older ones, so a slow
        // screen cannot hold up the decoder.
        description = QStringLiteral("queue ! rtpvp8depay request-keyframe=true "
                                     "wait-for-keyframe=true ! vp8dec ! %1 appsink name=vsink "
                                     "sync=true max-buffers=1 drop=true")
                          .arg(QLatin1String(kScreenTail));
    } else if (encoding == QLatin1String("OPUS")) {
        kind = QStringLiteral("audio");
        // Without playback the sound is still decoded, so audioBuffersReceived keeps counting, but
        // it ends in a sink that needs no sound device.
        description = ctx->playAudio
            ? QStringLiteral("queue ! rtpopusdepay ! opusdec name=peerdec plc=true ! "
                             "audioconvert ! audioresample ! autoaudiosink")
            : QStringLiteral(
                "queue ! rtpopusdepay ! opusdec name=peerdec plc=true ! "
                "audioconvert ! audioresample ! "
                "audio/x-raw,format=S16LE,rate=48000,channels=1 ! fakesink sync=false");
    } else {
        // An unknown codec still gets a sink that discards its data, so it cannot stop the other
        // tracks with a not-linked error.
        kind = QStringLiteral("other");
        description = QStringLiteral("fakesink");
    }
    GstElement *bin = branch(description);
    if (!bin)
        return;
    // Taken from webrtcbin because the Core's pipeline pointer belongs to the owner's thread. The
    // call returns a reference, released at the end.
    GstElement *pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (!pipeline) {
        gst_object_unref(bin);
        return;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    if (GstElement *sink = gst_bin_get_by_name(GST_BIN(bin), "vsink")) {
        // Attached before the bin starts, so the first sample already finds its callback.
        attachVideoSink(sink, ctx->core);
        gst_object_unref(sink);
        countAt(bin, "screen", ctx->core, true);
        ctx->core->post([valve = elementOf(bin, "screen"), size = elementOf(bin, "screensize")](
                            QObject *o) { attachScreen(o, valve, size); });
    }
    countAt(bin, "peerdec", ctx->core, false);
    // The pipeline is already running, and a bin added to it does not follow its state by itself.
    // It is started before linking, so the first buffer does not meet a stopped element.
    gst_element_sync_state_with_parent(bin);
    GstPad *sinkPad = gst_element_get_static_pad(bin, "sink");
    if (sinkPad) {
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }
    // Sits on webrtcbin's own pad, ahead of the decoder, so it marks arrival even for packets that
    // never become a picture or a sound.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &onRtp, hold(ctx->core), &releaseHold);
    gst_object_unref(pipeline);
    ctx->core->post([kind](QObject *o) { remoteTrackLinked(o, kind); });
}

class GstPeerConnection : public RtcPeerConnection {
public:
    GstPeerConnection(IceConfig ice, QStringList localAddresses, bool playAudio)
        : m_core(std::make_shared<Core>())
        , m_ice(std::move(ice))
        , m_localAddresses(std::move(localAddresses))
        , m_playAudio(playAudio)
    {
        m_core->owner = this;
        m_core->frameSink = [](QObject *o, QImage f) {
            auto *self = static_cast<GstPeerConnection *>(o);
            // Frames can arrive before setRemoteDescription has created the stream; they are
            // dropped.
            if (self->m_remote)
                self->m_remote->frameIn(std::move(f));
        };
        m_core->sourceSink = [](QObject *o, QSize size) {
            static_cast<GstPeerConnection *>(o)->m_screen->setSource(size);
        };
        m_watchdog.setInterval(250);
        connect(&m_watchdog, &QTimer::timeout, this, [this] {
            const qint64 last = m_core->lastRtpMs.load();
            // Any track counts, so audio alone keeps the connection alive. A check each 250 ms
            // notices the silence up to that much after rtpSilenceMs has passed, and stopping the
            // timer makes the failure be reported once.
            if (last > 0 && MonotonicClock::ms() - last > GstRtcBackend::rtpSilenceMs) {
                m_watchdog.stop();
                qInfo("[call] no media from the peer for %d ms", GstRtcBackend::rtpSilenceMs);
                emit iceConnectionState(QStringLiteral("failed"));
            }
        });
    }
    ~GstPeerConnection() override { GstPeerConnection::close(); }

    void addStream(RtcMediaStream *stream) override
    {
        auto *local = dynamic_cast<GstLocalStream *>(stream);
        // The webrtc test refuses a second stream, and also any stream after ensure has built a
        // receiving pipeline; so the stream has to be added before an offer, an answer, a
        // description or a candidate.
        if (m_closed || !local || m_core->webrtc || !local->webrtc())
            return;
        // The connection takes its own references, so disposing of the stream first leaves close
        // with valid elements.
        m_core->pipeline = GST_ELEMENT(gst_object_ref(local->pipeline()));
        m_core->webrtc = GST_ELEMENT(gst_object_ref(local->webrtc()));
        m_ownsPipeline = false;
        configure();
    }

    QCoro::Task<QVariantMap> createOffer(QVariantMap constraints) override
    {
        Q_UNUSED(constraints); // the sending connection's transceivers say what is offered
        return describe("create-offer", "offer");
    }

    QCoro::Task<QVariantMap> createAnswer(QVariantMap constraints) override
    {
        Q_UNUSED(constraints);
        return describe("create-answer", "answer");
    }

    // The description the element makes on `signal`, read from its `field`; raises when none.
    QCoro::Task<QVariantMap> describe(const char *signal, const char *field)
    {
        // Does nothing on a sending connection, whose webrtcbin came with addStream. field is read
        // again after the wait, so it must outlive the caller's statement; both callers pass
        // literals.
        ensure();
        QFuture<QVariantMap> future = request(signal, field);
        QVariantMap description = co_await future;
        // Empty covers three cases: no webrtcbin to ask, a creation that failed, and a connection
        // closed while waiting.
        if (description.isEmpty())
            throw std::runtime_error(std::string("no ") + field);
        co_return description;
    }

    void setLocalDescription(QVariantMap description) override
    {
        ensure();
        GstWebRTCSessionDescription *desc = toDescription(description);
        if (!desc || !m_core->webrtc)
            return;
        // Stored before the element gets the description, because gathering starts with it and
        // candidateOut looks up each candidate's mid in this text.
        m_localSdp = description.value(QStringLiteral("sdp")).toString();
        g_signal_emit_by_name(m_core->webrtc, "set-local-description", desc, nullptr);
        gst_webrtc_session_description_free(desc);
    }

    QCoro::Task<bool> setRemoteDescription(QVariantMap description) override
    {
        ensure();
        GstWebRTCSessionDescription *desc = toDescription(description);
        if (!desc || !m_core->webrtc)
            co_return false;
        const QString sdp = description.value(QStringLiteral("sdp")).toString();
        const bool isOffer = desc->type == GST_WEBRTC_SDP_TYPE_OFFER;
        const bool audio = offersKind(sdp, "audio");
        const bool video = offersKind(sdp, "video");
        // The transceivers have to exist before the offer is applied, so that its sections are
        // matched with them and the answer names their codecs. A sending connection has its
        // transceivers from getUserMedia.
        if (isOffer && m_ownsPipeline)
            addReceivers(audio, video);
        // Stored before the wait, so a candidate that arrives meanwhile with a mid alone can be
        // placed.
        m_remoteSdp = sdp;
        QFuture<QVariantMap> future = request(nullptr, nullptr, desc);
        gst_webrtc_session_description_free(desc);
        QVariantMap result = co_await future;
        // Closing during the wait finishes the future with an empty map. ok is then false, and the
        // condition below stops before it reads any member of a connection that may be gone.
        const bool ok = result.value(QStringLiteral("ok")).toBool();
        if (ok && isOffer && m_ownsPipeline && !m_remote && !m_closed) {
            // The peer's stream is known once its offer is applied; pads follow with the media.
            m_remote = new GstRemoteStream(m_core, m_screen, audio, video, this);
            // Started now but quiet until the first packet, as lastRtpMs is still 0.
            m_watchdog.start();
            emit remoteStream(m_remote);
        }
        co_return ok;
    }

    void addIceCandidate(QVariantMap candidate) override
    {
        ensure();
        QString text = candidate.value(QStringLiteral("candidate")).toString().trimmed();
        if (text.isEmpty() || !m_core->webrtc)
            return; // end of candidates
        bool ok = false;
        int index = candidate.value(QStringLiteral("sdpMLineIndex")).toInt(&ok);
        if (!ok) {
            // Only the mid: its m-line in the peer's description.
            index
                = midsOf(m_remoteSdp).indexOf(candidate.value(QStringLiteral("sdpMid")).toString());
            if (index < 0)
                return;
        }
        g_signal_emit_by_name(
            m_core->webrtc, "add-ice-candidate", guint(index), text.toUtf8().constData());
    }

    void close() override
    {
        if (m_closed)
            return;
        m_closed = true;
        m_watchdog.stop();
        // Comes before the elements are touched, so nothing posted from here on can reach a
        // half-closed connection.
        m_core->shut();
        // The table is emptied before any promise finishes, since finishing can resume a waiting
        // coroutine that calls back into this object. Each waiter gets an empty map, which callers
        // read as failure.
        const auto pending = std::exchange(m_pending, {});
        for (const auto &p : pending) {
            p->addResult(QVariantMap());
            p->finish();
        }
        if (m_core->webrtc) {
            // A pipeline that came with a local stream keeps running, as the preview still needs
            // it; its stream stops it in dispose.
            if (m_ownsPipeline && m_core->pipeline) {
                gst_element_set_state(m_core->pipeline, GST_STATE_NULL);
                unwatchBus(m_core->pipeline);
            }
            m_screen->release();
            // A local stream's webrtcbin can outlive this connection, so its signals must be cut
            // here. Disconnecting also frees each handler's hold on the Core.
            for (gulong id : std::as_const(m_handlers))
                g_signal_handler_disconnect(m_core->webrtc, id);
            m_handlers.clear();
            gst_object_unref(m_core->webrtc);
            m_core->webrtc = nullptr;
        }
        if (m_core->pipeline) {
            gst_object_unref(m_core->pipeline);
            m_core->pipeline = nullptr;
        }
    }

    void resolve(int id, const QVariantMap &result)
    {
        // Taking the entry out makes sure a promise finishes once. This runs on the owner's
        // thread, like request and close, so the table needs no lock.
        auto p = m_pending.take(id);
        if (!p)
            return;
        p->addResult(result);
        p->finish();
    }

    void candidateOut(guint mline, const QString &candidate)
    {
        if (!m_localAddresses.isEmpty()) {
            // "candidate:<f> <c> <proto> <prio> <address> <port> typ ..."
            const QStringList parts = candidate.split(QLatin1Char(' '));
            if (parts.size() < 5 || !m_localAddresses.contains(parts.at(4)))
                return;
        }
        const QStringList mids = midsOf(m_localSdp);
        QVariantMap map;
        map.insert(QStringLiteral("candidate"), candidate);
        // Both mid and index go out, so the peer can place the candidate even when the mid is
        // empty.
        map.insert(QStringLiteral("sdpMid"), int(mline) < mids.size() ? mids.at(mline) : QString());
        map.insert(QStringLiteral("sdpMLineIndex"), int(mline));
        emit iceCandidate(map);
    }
    void iceStateOut(const QString &state) { emit iceConnectionState(state); }
    void screenBuilt(ElementRef valve, ElementRef size)
    {
        if (!m_closed)
            m_screen->attach(std::move(valve), std::move(size));
    }

private:
    void ensure()
    {
        // The first call that needs a webrtcbin builds a receiving pipeline; later calls, and
        // connections with a local stream, return here.
        if (m_closed || m_core->webrtc)
            return;
        GstElement *pipeline = gst_pipeline_new(nullptr);
        GstElement *webrtc = newWebrtc();
        if (!pipeline || !webrtc) {
            if (pipeline)
                gst_object_unref(pipeline);
            if (webrtc)
                gst_object_unref(webrtc);
            return;
        }
        gst_object_ref_sink(pipeline);
        gst_bin_add(GST_BIN(pipeline), webrtc);
        m_core->pipeline = pipeline;
        // A second reference beside the pipeline's own, so close can still disconnect handlers
        // after the pipeline has stopped.
        m_core->webrtc = GST_ELEMENT(gst_object_ref(webrtc));
        m_ownsPipeline = true;
        // Servers, addresses and handlers are in place before the pipeline plays and before a
        // description can start gathering.
        configure();
        auto *ctx = new PadContext { m_core, m_playAudio };
        m_handlers << g_signal_connect_data(webrtc, "pad-added", G_CALLBACK(&onPadAdded), ctx,
            &releasePadContext, GConnectFlags(0));
        watchBus(pipeline, m_core);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }

    void configure()
    {
        GstElement *webrtc = m_core->webrtc;
        if (!m_ice.stunServer.isEmpty())
            g_object_set(webrtc, "stun-server", m_ice.stunServer.toUtf8().constData(), nullptr);
        for (const QString &turn : std::as_const(m_ice.turnServers)) {
            // The signal returns a value, so the call must be given a place for it even though the
            // result is not used.
            gboolean added = FALSE;
            g_signal_emit_by_name(webrtc, "add-turn-server", turn.toUtf8().constData(), &added);
        }
        if (!m_localAddresses.isEmpty()) {
            GstObject *ice = nullptr;
            g_object_get(webrtc, "ice-agent", &ice, nullptr);
            if (ice) {
                // The signal is looked up by name first, because emitting one that the agent's
                // class lacks would raise a GLib warning.
                if (g_signal_lookup("add-local-ip-address", G_OBJECT_TYPE(ice))) {
                    for (const QString &a : std::as_const(m_localAddresses)) {
                        gboolean added = FALSE;
                        g_signal_emit_by_name(
                            ice, "add-local-ip-address", a.toUtf8().constData(), &added);
                    }
                }
                gst_object_unref(ice);
            }
        }
        // The ids are collected for close. Each handler gets its own hold, released with the
        // closure when it is disconnected.
        m_handlers << g_signal_connect_data(webrtc, "on-ice-candidate", G_CALLBACK(&onIceCandidate),
            hold(m_core), &releaseClosure, GConnectFlags(0));
        m_handlers << g_signal_connect_data(webrtc, "notify::ice-connection-state",
            G_CALLBACK(&onIceState), hold(m_core), &releaseClosure, GConnectFlags(0));
    }

    // One recvonly transceiver per offered kind with the codecs we decode, so the answer
    // carries exactly those (and NACK/RTX for video).
    void addReceivers(bool audio, bool video)
    {
        const auto add = [this](const char *caps, bool nack) {
            GstCaps *c = gst_caps_from_string(caps);
            GstWebRTCRTPTransceiver *t = nullptr;
            g_signal_emit_by_name(m_core->webrtc, "add-transceiver",
                GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, c, &t);
            if (t) {
                // Lets webrtcbin ask for lost video packets again; audio goes without, and its
                // decoder conceals gaps.
                if (nack)
                    g_object_set(t, "do-nack", TRUE, nullptr);
                gst_object_unref(t);
            }
            gst_caps_unref(c);
        };
        if (audio)
            add("application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000", false);
        if (video)
            add("application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000", true);
    }

    QFuture<QVariantMap> request(
        const char *signal, const char *field, GstWebRTCSessionDescription *remote = nullptr)
    {
        // Each request gets a new number, so an answer finds its own promise even when several are
        // waiting.
        const int id = ++m_nextId;
        auto p = std::make_shared<QPromise<QVariantMap>>();
        p->start();
        QFuture<QVariantMap> future = p->future();
        // Finishes at once with an empty map, so callers need no separate path for a closed or
        // unbuilt connection.
        if (m_closed || !m_core->webrtc) {
            p->addResult(QVariantMap());
            p->finish();
            return future;
        }
        // Entered before the signal goes out, because the answer may come from another thread
        // before the emission returns.
        m_pending.insert(id, p);
        GstPromise *promise = gst_promise_new_with_change_func(
            &onPromise, new PromiseContext { m_core, id, field }, &releasePromiseContext);
        // With a description the call applies it and signal and field are null, so onPromise
        // reports plain success. Otherwise signal names what to create, with no options.
        if (remote)
            g_signal_emit_by_name(m_core->webrtc, "set-remote-description", remote, promise);
        else
            g_signal_emit_by_name(m_core->webrtc, signal, nullptr, promise);
        return future;
    }

    static GstWebRTCSessionDescription *toDescription(const QVariantMap &map)
    {
        const QString type = map.value(QStringLiteral("type")).toString();
        GstWebRTCSDPType t;
        // Types other than offer and answer give null, which both callers treat as nothing to
        // apply.
        if (type == QLatin1String("offer"))
            t = GST_WEBRTC_SDP_TYPE_OFFER;
        else if (type == QLatin1String("answer"))
            t = GST_WEBRTC_SDP_TYPE_ANSWER;
        else
            return nullptr;
        GstSDPMessage *sdp = nullptr;
        if (gst_sdp_message_new_from_text(
                map.value(QStringLiteral("sdp")).toString().toUtf8().constData(), &sdp)
            != GST_SDP_OK)
            return nullptr;
        // The new description takes over the parsed message and frees it with itself, so callers
        // release one object.
        return gst_webrtc_session_description_new(t, sdp);
    }

    CoreRef m_core;
    std::shared_ptr<ScreenBranch> m_screen = std::make_shared<ScreenBranch>();
    IceConfig m_ice;
    QStringList m_localAddresses;
    bool m_playAudio;
    // True for a receiving connection that built its pipeline in ensure, false after addStream. It
    // decides who stops the pipeline and whether an offer gets receivers and a remote stream.
    bool m_ownsPipeline = false;
    bool m_closed = false;
    QList<gulong> m_handlers;
    QString m_localSdp;
    QString m_remoteSdp;
    // Clears itself if the stream is deleted elsewhere, so the frame sink's test stays valid.
    QPointer<GstRemoteStream> m_remote;
    QHash<int, std::shared_ptr<QPromise<QVariantMap>>> m_pending;
    int m_nextId = 0;
    QTimer m_watchdog;
};

void resolvePending(QObject *owner, int id, QVariantMap result)
{
    static_cast<GstPeerConnection *>(owner)->resolve(id, result);
}
void emitCandidate(QObject *owner, guint mline, QString candidate)
{
    static_cast<GstPeerConnection *>(owner)->candidateOut(mline, candidate);
}
void emitIceState(QObject *owner, QString state)
{
    static_cast<GstPeerConnection *>(owner)->iceStateOut(state);
}
void attachScreen(QObject *owner, ElementRef valve, ElementRef size)
{
    static_cast<GstPeerConnection *>(owner)->screenBuilt(std::move(valve), std::move(size));
}
void remoteTrackLinked(QObject *, QString kind)
{
    qInfo().noquote() << "[call] peer" << kind << "track linked";
}

QSize captureSize(const QVariantMap &video, int maxW, int maxH)
{
    double w = video.value(QStringLiteral("width")).toDouble();
    double h = video.value(QStringLiteral("height")).toDouble();
    if (w <= 0 || h <= 0) {
        w = maxW;
        h = maxH;
    }
    // Shrinks to fit both limits but never enlarges. A request for 1280x720 with limits of 640 and
    // 480 has ratios 0.5 and 0.67, so 0.5 wins and gives 640x360. A request without a usable size
    // takes the limits themselves.
    const double scale = std::min({ 1.0, maxW / w, maxH / h });
    const auto even8 = [](double v) { return std::max(8, int(v) / 8 * 8); };
    // Rounding down to multiples of 8 turns 500x375 into 496x368. The lower bounds of 160 and 120
    // apply last, so a tiny or very flat request is raised to them and may change its shape.
    return { std::max(160, even8(w * scale)), std::max(120, even8(h * scale)) };
}

} // namespace

GstRtcBackend::GstRtcBackend(Options options)
    : m_options(std::move(options))
{
}

GstRtcBackend::Options GstRtcBackend::fromEnvironment()
{
    // Unset or empty variables leave the defaults of Options in place. Addresses are separated by
    // commas and empty parts skipped, so "a,,b" gives two; the peer is muted for the exact value
    // "1".
    Options o;
    const QString video = qEnvironmentVariable("CORVALIN_CALL_VIDEO_SOURCE");
    const QString audio = qEnvironmentVariable("CORVALIN_CALL_AUDIO_SOURCE");
    if (!video.isEmpty())
        o.videoSource = video;
    if (!audio.isEmpty())
        o.audioSource = audio;
    const QString ips = qEnvironmentVariable("CORVALIN_CALL_LOCAL_IP");
    if (!ips.isEmpty())
        o.localAddresses = ips.split(QLatin1Char(','), Qt::SkipEmptyParts);
    o.playAudio = qEnvironmentVariable("CORVALIN_CALL_MUTE_PEER") != QLatin1String("1");
    return o;
}

// A fragment placed into getUserMedia's video branch. No frames are held back for lookahead, which
// would add delay, and at 30 frames a second a keyframe comes at least every two seconds, so a
// peer that lost data recovers without asking.
QString GstRtcBackend::videoEncoder()
{
    // A fixed speed: with a positive cpu-used the encoder slows itself down to fill half of each
    // frame's time. One thread: at this size a second one only spins waiting for the first.
    return QStringLiteral("vp8enc deadline=1 cpu-used=-6 lag-in-frames=0 end-usage=cbr "
                          "target-bitrate=600000 keyframe-max-dist=60 threads=1 "
                          "error-resilient=default");
}

QString GstRtcBackend::audioEncoder()
{
    // In-band FEC lets a packet carry a coarse copy of the sound before it, so a receiver that
    // uses it can bridge a single loss.
    return QStringLiteral("opusenc bitrate=32000 audio-type=voice inband-fec=true");
}

bool GstRtcBackend::initialize(QString *error)
{
    static QString failure;
    // Runs once per process, with later callers waiting for it, and its outcome stays: after a
    // failure each call returns false with the same text.
    static const bool ok = [] {
#ifdef __GLIBC__
        // glibc raises its mmap threshold once a large block is freed; the frame-sized blocks of
        // every later call then come from the arenas of that call's streaming threads, which
        // keep them: about 30 MiB more after each call. A fixed threshold gives them back.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
        GError *err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err)) {
            failure = QString::fromUtf8(err ? err->message : "GStreamer cannot start");
            if (err)
                g_error_free(err);
            return false;
        }
        // Plugins come in separate packages, so a running GStreamer may still lack one of these.
        // Checking here names the missing element before a call begins.
        for (const char *f : { "webrtcbin", "vp8enc", "opusenc", "nicesrc" }) {
            GstElementFactory *factory = gst_element_factory_find(f);
            if (!factory) {
                failure = QStringLiteral("missing GStreamer element ") + QLatin1String(f);
                return false;
            }
            gst_object_unref(factory);
        }
        return true;
    }();
    if (!ok && error)
        *error = failure;
    return ok;
}

void GstRtcBackend::warmUpDtlsCertificate()
{
    // Done in the calling thread, so GStreamer is ready before the pool's task creates an element.
    if (!initialize())
        return;
    QThreadPool::globalInstance()->start([] {
        // The element is made just for what its creation sets up. It comes with a floating
        // reference, which has to be taken before it can be released.
        if (GstElement *e = gst_element_factory_make("dtlsdec", nullptr))
            gst_object_unref(gst_object_ref_sink(e));
    });
}

RtcMediaStream *GstRtcBackend::getUserMedia(const QVariantMap &constraints)
{
    QString error;
    // Stands for failures that are no device's fault, such as a pipeline that does not start; the
    // steps below put a more exact value in its place.
    m_fault = RtcMediaFault::other;
    if (!initialize(&error)) {
        qWarning().noquote() << "[call]" << error;
        return nullptr;
    }
    const QVariant videoRequest = constraints.value(QStringLiteral("video"));
    // Video may be asked for with a map of wishes or a plain true; a value of another type counts
    // as no.
    const bool wantVideo = videoRequest.typeId() == QMetaType::QVariantMap
        || (videoRequest.typeId() == QMetaType::Bool && videoRequest.toBool());
    const bool wantAudio = constraints.value(QStringLiteral("audio")).toBool();

    bool missing = false;
    GstElement *audioSource
        = wantAudio ? openSource(m_options.audioSource, "Audio/Source", &missing) : nullptr;
    if (wantAudio && !audioSource) {
        // missing was filled by openSource and tells a machine without a microphone from one whose
        // microphone would not open.
        m_fault = missing ? RtcMediaFault::noMicrophone : RtcMediaFault::microphoneUnusable;
        return nullptr;
    }
    GstElement *videoSource = nullptr;
    if (wantVideo) {
        videoSource = openSource(m_options.videoSource, "Video/Source", &missing);
        if (!videoSource) {
            m_fault = missing ? RtcMediaFault::noCamera : RtcMediaFault::cameraUnusable;
            // The microphone was opened first and is already in READY, so it must be set back to
            // NULL before its last reference goes.
            if (audioSource) {
                gst_element_set_state(audioSource, GST_STATE_NULL);
                gst_object_unref(audioSource);
            }
            return nullptr;
        }
    }

    auto core = std::make_shared<Core>();
    auto screen = std::make_shared<ScreenBranch>();
    // This reference passes to the Core on success and is released in the stream's dispose.
    GstElement *pipeline = GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr)));
    GstElement *webrtc = newWebrtc();
    bool ok = webrtc != nullptr;
    if (ok)
        gst_bin_add(GST_BIN(pipeline), webrtc);
    if (ok && audioSource) {
        // The queue holds at most 200 ms and drops the oldest sound when full, so a stalled sender
        // loses old audio instead of blocking the microphone. The volume element named mic is what
        // setAudioEnabled mutes.
        GstElement *bin = branch(QStringLiteral(
            "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1 ! volume name=mic ! "
            "queue leaky=downstream max-size-time=200000000 max-size-buffers=0 max-size-bytes=0 ! "
            "%1 ! rtpopuspay pt=111 ! "
            "capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,payload=111,"
            "clock-rate=48000\"")
                                     .arg(audioEncoder()));
        ok = bin != nullptr;
        if (ok) {
            gst_bin_add_many(GST_BIN(pipeline), audioSource, bin, nullptr);
            // Asking for a sink_%u pad makes webrtcbin create a new sink and its transceiver, so
            // each linked kind becomes one section of the offer.
            ok = gst_element_link(audioSource, bin)
                && gst_element_link_pads(bin, "src", webrtc, "sink_%u");
        }
    }
    if (ok && videoSource) {
        // A plain true turns into an empty map here, for which captureSize uses the configured
        // limits.
        const QSize size
            = captureSize(videoRequest.toMap(), m_options.maxWidth, m_options.maxHeight);
        // camgate stands before the tee, so a blacked-out camera is black in both the preview and
        // the call. The encoder's branch has a queue, and thus a thread, of its own and drops old
        // frames when it falls behind. The last arg call fills %4 with the encoder and %5 with the
        // screen tail, although %5 comes first in the text.
        GstElement *bin = branch(QStringLiteral(
            "videoconvert ! videoscale ! video/x-raw,format=I420,width=%1,height=%2,"
            "framerate=[1/1,%3/1],pixel-aspect-ratio=1/1 ! identity name=camgate ! "
            "tee name=vtee vtee. ! %5 appsink name=preview sync=false max-buffers=1 "
            "drop=true vtee. ! queue leaky=downstream max-size-buffers=5 ! %4 ! rtpvp8pay "
            "picture-id-mode=15-bit mtu=1200 ! capsfilter caps=\"application/x-rtp,"
            "media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
            "rtcp-fb-nack-pli=(boolean)true\"")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(m_options.fps)
                                     .arg(videoEncoder(), QLatin1String(kScreenTail)));
        ok = bin != nullptr;
        if (ok) {
            gst_bin_add_many(GST_BIN(pipeline), videoSource, bin, nullptr);
            ok = gst_element_link(videoSource, bin)
                && gst_element_link_pads(bin, "src", webrtc, "sink_%u");
            if (GstElement *preview = gst_bin_get_by_name(GST_BIN(bin), "preview")) {
                attachVideoSink(preview, core);
                gst_object_unref(preview);
            }
            countAt(bin, "screen", core, true);
            screen->attach(elementOf(bin, "screen"), elementOf(bin, "screensize"));
            // The caps event with this size may pass before the stream exists and be dropped, so
            // the size is given here. Otherwise the branch could stay without a source size and
            // never scale.
            screen->setSource(size);
            if (GstElement *gate = gst_bin_get_by_name(GST_BIN(bin), "camgate")) {
                GstPad *pad = gst_element_get_static_pad(gate, "src");
                // On the src pad, whose negotiated caps describe the layout onCameraFrame has to
                // fill.
                gst_pad_add_probe(
                    pad, GST_PAD_PROBE_TYPE_BUFFER, &onCameraFrame, hold(core), &releaseHold);
                gst_object_unref(pad);
                gst_object_unref(gate);
            }
        }
    }
    if (ok) {
        // Linking made these transceivers for both directions. They are set to send-only before
        // any offer, because the peer's media comes over a separate receiving connection.
        GArray *transceivers = nullptr;
        g_signal_emit_by_name(webrtc, "get-transceivers", &transceivers);
        if (transceivers) {
            for (guint i = 0; i < transceivers->len; ++i) {
                auto *t = g_array_index(transceivers, GstWebRTCRTPTransceiver *, i);
                g_object_set(
                    t, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, nullptr);
                GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
                g_object_get(t, "kind", &kind, nullptr);
                // Keeps sent video packets available for retransmission when the peer reports them
                // lost.
                if (kind == GST_WEBRTC_KIND_VIDEO)
                    g_object_set(t, "do-nack", TRUE, nullptr);
            }
            g_array_unref(transceivers);
        }
        core->pipeline = pipeline;
        core->webrtc = GST_ELEMENT(gst_object_ref(webrtc));
        // The handler is set before the pipeline starts, so errors raised while starting are
        // already logged.
        watchBus(pipeline, core);
        ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        if (!ok) {
            // Undoes what success would have left to the stream's dispose: the bus's hold on the
            // Core and the extra reference to webrtcbin. The pipeline itself is released below.
            unwatchBus(pipeline);
            gst_object_unref(core->webrtc);
            core->webrtc = nullptr;
            core->pipeline = nullptr;
        }
    }
    if (!ok) {
        qWarning("[call] local media pipeline could not start");
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        // The references from openSource are separate from the pipeline's, so both sources are
        // stopped and released here whether or not they had been added.
        for (GstElement *source : { audioSource, videoSource }) {
            if (source) {
                gst_element_set_state(source, GST_STATE_NULL);
                gst_object_unref(source);
            }
        }
        return nullptr;
    }
    // The sources' own references went to the pipeline.
    if (audioSource)
        gst_object_unref(audioSource);
    if (videoSource)
        gst_object_unref(videoSource);
    m_fault = RtcMediaFault::none;
    // The source pointers are just compared with null here, to tell the stream which tracks it
    // has; their references are already gone.
    return new GstLocalStream(core, screen, audioSource != nullptr, videoSource != nullptr);
}

RtcPeerConnection *GstRtcBackend::createPeerConnection(const QVariantMap &configuration)
{
    QString error;
    if (!initialize(&error)) {
        qWarning().noquote() << "[call]" << error;
        return nullptr;
    }
    IceConfig ice
        = IceConfig::fromServers(configuration.value(QStringLiteral("iceServers")).toList());
    // An entry that cannot be used is logged and skipped, and the connection is made with the
    // servers that remain.
    for (const QString &why : std::as_const(ice.ignored))
        qInfo().noquote() << "[call] ICE server ignored:" << why;
    return new GstPeerConnection(std::move(ice), m_options.localAddresses, m_options.playAudio);
}
