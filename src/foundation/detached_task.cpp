/*
 * Awaits the task it owns and turns an exception into a warning; `tag` and `what` must stay valid
 * until then.
 */
#include "foundation/detached_task.h"

#include <QtDebug>

#include <exception>

QCoro::Task<> detached(QCoro::Task<> task, const char *tag, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning("[%s] %s: %s", tag, what, e.what());
    } catch (...) {
        qWarning("[%s] %s: unknown error", tag, what);
    }
}
