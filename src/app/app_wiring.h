// The composition root: connects the subsystems to one another. Each lower layer exposes what it
// needs as an interface, a callback or a signal; this is the one place that fills them.
#pragma once

class AppWiring {
public:
    // Idempotent; main runs it before the route table is set up, tests of the whole
    // application run it in their set-up.
    static void install();
};
