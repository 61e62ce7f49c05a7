// The start-up sequence of the client, from the preferences to the shown sign-in window. main runs
// it once; tests of the whole application run the same sequence in their own process.
#pragma once

#include <QCoro/QCoroTask>

class ImApp;

class AppStart {
public:
    // Brings the process up in its fixed order; `root` is the root view once it exists.
    static QCoro::Task<> startUp(ImApp *&root);
};
