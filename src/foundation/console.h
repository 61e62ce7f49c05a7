// Console lines that name their source: "file(line)[time] message".
#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <source_location>

// The client's own trace of what went as it should (lifecycle steps, routes, expected answers):
// off in the terminal unless asked for with QT_LOGGING_RULES="corvalin.trace.info=true", so that
// the terminal keeps what a user must act on.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)

// The source file and line of a trace's first frame.
class TzCustomTrace {
public:
    // Throws std::invalid_argument when the first line names no source file with line and column.
    explicit TzCustomTrace(const QString &trace);

    const QString &trace() const { return m_trace; }
    const QString &fileName() const { return m_fileName; }
    // -1 when the line part is not a number.
    int lineNumber() const { return m_lineNumber; }

    // A one-frame trace of the calling place, in the form the parser reads.
    static QString here(std::source_location loc = std::source_location::current());

private:
    QString m_trace;
    QString m_fileName;
    int m_lineNumber = -1;
};

class Console {
public:
    // Prints one line; never throws.
    static void log(const QString &trace, const QString &message);
    // The line log() prints at `now`.
    static QString line(const QString &trace, const QString &message, const QDateTime &now);
};
