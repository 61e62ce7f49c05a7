// Start-up log beside the executable: one appended entry per start-up event, never in the way.
#pragma once

#include "platform/startup_error.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include <qcorotask.h>

class StartupLog {
public:
    // Appends one entry; a file that cannot be written loses the entry and nothing else happens.
    static void write(const QString &message, const std::optional<QString> &error = std::nullopt,
        const std::optional<QString> &stack = std::nullopt);

    // "[<local ISO time>] message[ | error: e][\n stack]\n". `micros` is the sub-millisecond part.
    static QString entry(const QDateTime &localTime, int micros, const QString &message,
        const std::optional<QString> &error = std::nullopt,
        const std::optional<QString> &stack = std::nullopt);

    // startup.log in the executable's directory, resolved once per process.
    static QString logFile();
    // Points the log elsewhere (tests).
    static void setLogFile(const QString &path);

    // Runs the start-up steps; a failure is logged as "main failed" with its error and stack,
    // and its reason printed to the console (stderr). Answers false when a step failed.
    static QCoro::Task<bool> runGuarded(std::function<QCoro::Task<>()> steps);
};
