// Puts the client's calls on screen: the call page and the incoming-call banner follow the
// overlay manager's signals.
#pragma once

class CallScreens {
public:
    // Once at start-up.
    static void install();
};
