// The call subsystem's listener on the messaging engine's call frames.
#pragma once

class CallListener {
public:
    // Registers with the messaging engine; once at start-up.
    static void install();
    // Whether an incoming call rings.
    static bool isRinging();
};
