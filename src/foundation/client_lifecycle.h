// The client's start-up tail and its foreground and background steps.
#pragma once

#include <QObject>

#include <qcorotask.h>

class AppLifeListener;

class ClientLifecycle {
public:
    // The application is in the foreground.
    static inline bool visible = false;
    // The Message tab has been built once; the resume catch-up waits for it.
    static inline bool homeShown = false;
    // The root view has drawn its first frame.
    static inline bool firstFrameDrawn = false;
    static inline int firstFramePollMs = 10;

    // The tail of start-up: system actions, system info, session, first-frame poll. Completes
    // without waiting on the network: the session's user info is applied when it arrives.
    static QCoro::Task<> start();
    // A new lifecycle listener with the client's callbacks; the caller attaches it.
    static AppLifeListener *createListener(QObject *parent = nullptr);
    // Polls until the first frame is drawn; then, when the app is in front, marks it visible.
    static void watchFirstFrame();
    // The resume action: visible again, and the catch-up once the Message tab exists.
    static void resume();
};
