// A process-wide service that a test or the composition root may replace: the installed one
// while there is one, else the service's own default.
#pragma once

template<typename T> class Replaceable {
public:
    // Not owned; nullptr goes back to the default.
    static void install(T *replacement) { slot() = replacement; }
    static T &orDefault(T &fallback) { return slot() ? *slot() : fallback; }
    // The installed one; nullptr when none is.
    static T *installed() { return slot(); }

private:
    static T *&slot()
    {
        static T *installed = nullptr;
        return installed;
    }
};
