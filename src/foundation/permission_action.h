// Asks for the storage permission before a picture is saved; the desktop has none to ask for.
#pragma once

#include <functional>

#include <qcorotask.h>

enum class PermissionStatus { granted, denied, permanentlyDenied, restricted, limited, unknown };

class PermissionAction {
public:
    // The platform's permission service for the manage-external-storage permission. Each
    // question may raise; the desktop's answers: granted, no rationale, granted.
    struct Service {
        std::function<QCoro::Task<PermissionStatus>()> status;
        std::function<QCoro::Task<bool>()> shouldShowRequestRationale;
        std::function<QCoro::Task<PermissionStatus>()> request;
    };
    static Service &service();
    static void resetService();

    // Completes once the status is known (a failure there is raised and the callback never runs);
    // the callback gets whether the permission is granted, after the rationale dialog when the
    // platform wants one.
    static QCoro::Task<> requestStorage(std::function<void(bool granted)> callback);
};
