// The composition root: connects the subsystems to one another. Each lower layer exposes what it
// needs of the layers above as an interface, a callback or a signal; this is the one place that
// fills them.
#pragma once

class AppWiring {
public:
    // The seams: session steps, REST feedback, route table, banners, tray, calls, forwarding.
    // main runs it before the route table is set up; tests of the whole application run it in
    // their set-up. Running it again installs the same.
    static void install();
    // The messaging engine's hooks: the chat list's loads, the open chats (ChatLogic) and the
    // conversation sync. install() runs it; a test of the engine with its open chats, and
    // without the rest of the application, runs it alone.
    static void installMessagingHooks();
    // Starts the messaging road: the service's "system" frames, the subscription and the
    // engine. Once per process, before any connection.
    static void startMessaging();
};
