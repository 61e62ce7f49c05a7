// The messaging engine's intervals and bounds, read by its parts each time they are used; tests
// shorten them.
#pragma once

struct MessagingSettings {
    static inline int resendIntervalMs = 15'000;
    // Own messages still sending after this many seconds are sent again.
    static inline int stuckMessageAgeSecs = 15;
    // Frames and stuck messages sent per resend check.
    static inline int resendWindow = 10;
    // Chat-list refresh delays: after incoming batches, after responses and local edits.
    static inline int chatListRefreshDelayMs = 120;
    static inline int localEditRefreshDelayMs = 80;
    // While the store fails, incoming frames beyond this many waiting are not taken: the
    // service keeps them and sends them again once the store works.
    static inline int maxIncomingHeldWhileStoreFails = 5000;
    // The conversation sync runs at most once per this many ms unless forced.
    static inline int offlineSyncMinIntervalMs = 30'000;
    // The conversation summaries wait at most this long for socket messages already received to
    // be stored, whose unread counts the summaries replace.
    static inline int incomingSettleMaxMs = 2'000;
};
