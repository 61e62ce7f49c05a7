// Runs a task to its end without anyone waiting for it; its failure is logged, never raised.
#pragma once

#include <QCoro/QCoroTask>

// The warning reads "[tag] what: error".
QCoro::Task<> detached(QCoro::Task<> task, const char *tag, const char *what);
