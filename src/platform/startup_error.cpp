/*
 * Captures the raising thread's stack at construction, beside the message kept as UTF-8.
 */
#include "platform/startup_error.h"

#include "platform/process_info.h"

StartupError::StartupError(const QString &what)
    : std::runtime_error(what.toStdString())
    , m_stack(ProcessInfo::currentStack())
{
}
