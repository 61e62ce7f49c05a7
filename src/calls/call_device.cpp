/*
 * Builds the parts of one call device and joins them. Incoming frames go from the signalling to
 * CallDispatch, which drives the engine and the overlay state; the engine reports back to the
 * overlay by signals, and outgoing frames and call records leave through the ports. The
 * process-wide device gets ports backed by the messaging engine.
 */
#include "calls/call_device.h"

#include "calls/call_dispatch.h"
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/rtc_engine.h"
#include "calls/video_caller.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"

#include <QApplication>
#include <QWidget>

// Each part receives the device while later parts are still null, so no part's constructor may use
// a sibling created after it. Destruction runs in reverse: the engine goes first, while the
// overlay it signals still exists.
CallDevice::CallDevice(RtcBackend *backend, CallPorts p)
    : ports(std::move(p))
    , m_backend(backend)
    , m_caller(std::make_unique<VideoCaller>(*this))
    , m_signal(std::make_unique<CallSignal>(*this))
    , m_engine(std::make_unique<QuilCall>(*this))
{
    // The engine and the signalling sit below the overlay: they reach it only through these.
    m_signal->setFrameHandler(
        [this](const CallFrame &frame) { CallDispatch::handle(*this, frame); });
    // Direct connections run the slot inside the emit, so the overlay has finished closing before
    // the engine continues.
    QObject::connect(m_engine.get(), &QuilCall::screensClosed, m_caller.get(), &VideoCaller::close,
        Qt::DirectConnection);
    QObject::connect(m_engine.get(), &QuilCall::callHandled, m_caller.get(), &VideoCaller::endCall,
        Qt::DirectConnection);
}

CallRingState &CallDevice::ring()
{
    return *m_caller;
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
CallDevice::~CallDevice() = default;

namespace {

// Finishes once the record is stored; the chat's refresh runs on its own. sendRecord, in contrast,
// also waits for the refresh.
QCoro::Task<> storeRecord(QVariantMap chat, QVariantMap record, bool read)
{
    co_await ImDb::open();
    co_await ImMessageAction::createMessage(
        record, chat, read ? MessageStatus::read : MessageStatus::unread);
    ChatLogic::setInfo(chat);
    detached(ChatLogic::queryLastMessage(chat), "call", "chat refresh");
}

QCoro::Task<> sendRecord(QVariantMap chat, QVariantMap message)
{
    co_await ImMessageAction::send(message, chat);
    ChatLogic::setInfo(chat);
    co_await ChatLogic::queryLastMessage(chat);
}

CallPorts processPorts()
{
    CallPorts p;
    p.selfId = [] { return ImMessageAction::sessionUserId(); };
    p.send = [](const QVariantMap &frame) {
        detached(ImMessageAction::send(frame), "call", "sending a call frame");
    };
    p.forgetQueued = [](const QString &uuid) {
        // The id is copied into the coroutine, since the caller's reference may be gone after the
        // first suspension.
        auto task
            = [](QString id) -> QCoro::Task<> { co_await ImMessageAction::deleteFailMessage(id); };
        detached(task(uuid), "call", "dropping a queued frame");
    };
    p.formatData = [](QVariantMap &frame) { ImMessageAction::formatData(frame); };
    p.storeRecord = &storeRecord;
    p.sendRecord = &sendRecord;
    p.configuration = [] { return Config::rtcConfiguration(); };
    p.windowSize = [] {
        // No window of the application may be active, for instance while another program has the
        // focus; 800 by 600 then stands in.
        QWidget *w = QApplication::activeWindow();
        return w ? QSizeF(w->size()) : QSizeF(800, 600);
    };
    return p;
}

} // namespace

CallDevice &CallDevice::process()
{
    // Created at first use and never deleted, so its destructor does not run during static
    // teardown at exit.
    static auto *device = new CallDevice(RtcEngine::backend(), processPorts());
    return *device;
}
