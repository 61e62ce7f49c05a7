// What an incoming call frame does on a device: the ask/answer handshake before ringing, the
// busy answer, and the engine's and the overlay's part in each step.
#pragma once

class CallDevice;
struct CallFrame;

namespace CallDispatch {
void handle(CallDevice &device, const CallFrame &frame);
}
