// One signed-in device's call subsystem: the engine, its signalling and its overlay state. The
// client has one; tests make two and join them.
#pragma once

#include "calls/call_ports.h"

#include <memory>

class QuilCall;
class CallRingState;
class CallSignal;
class RtcBackend;
class VideoCaller;

class CallDevice {
public:
    // `backend` is not owned.
    CallDevice(RtcBackend *backend, CallPorts ports);
    ~CallDevice();
    CallDevice(const CallDevice &) = delete;
    CallDevice &operator=(const CallDevice &) = delete;

    // The client's device: the messaging engine's frames and store, the engine of the rtc plugin.
    static CallDevice &process();

    QuilCall &engine() { return *m_engine; }
    CallSignal &signal() { return *m_signal; }
    VideoCaller &caller() { return *m_caller; }
    // The caller's state between frames, for the parts below it.
    CallRingState &ring();
    RtcBackend *backend() const { return m_backend; }
    void setBackend(RtcBackend *backend) { m_backend = backend; }

    CallPorts ports;

private:
    RtcBackend *m_backend;
    std::unique_ptr<VideoCaller> m_caller;
    std::unique_ptr<CallSignal> m_signal;
    std::unique_ptr<QuilCall> m_engine;
};
