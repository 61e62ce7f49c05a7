/*
 * Formats console lines by parsing the source position out of a trace's first line. here() writes
 * a trace in the shape that the TzCustomTrace constructor reads, and Console::line() falls back to
 * a line without a position when that constructor throws.
 */
#include "foundation/console.h"

#include <QDebug>
#include <QRegularExpression>
#include <stdexcept>

// The warning threshold keeps info messages of this category off by default.
Q_LOGGING_CATEGORY(lcTrace, "corvalin.trace", QtWarningMsg)

TzCustomTrace::TzCustomTrace(const QString &trace)
    : m_trace(trace)
{
    const QString first = trace.section(QLatin1Char('\n'), 0, 0);
    static const QRegularExpression sourceName(
        QStringLiteral("[A-Za-z_]+\\.(?:cpp|cc|cxx|hpp|h)(?=:)"));
    const QRegularExpressionMatch m = sourceName.match(first);
    if (!m.hasMatch())
        throw std::invalid_argument("no source file in the trace");
    // From the file name on, "chat_state.cpp:42:7)" splits into "chat_state.cpp", "42" and "7)";
    // directories before the name are already cut off.
    const QStringList parts = first.mid(m.capturedStart()).split(QLatin1Char(':'));
    if (parts.size() < 3)
        throw std::invalid_argument("no line and column in the trace");
    m_fileName = parts[0];
    bool ok = false;
    const int line = parts[1].toInt(&ok);
    // A line part that is not a number is no error: it becomes -1, which Console::line() prints as
    // "null".
    m_lineNumber = ok ? line : -1;
    // The column must be there; it is read and not kept.
    QString column = parts[2];
    // The last part still carries the bracket that closes the frame, so ")" alone counts as no
    // column.
    column.remove(QLatin1Char(')'));
    if (column.trimmed().isEmpty())
        throw std::invalid_argument("no column in the trace");
}

QString TzCustomTrace::here(std::source_location loc)
{
    return QStringLiteral("#0      %1 (file://%2:%3:%4)")
        .arg(QString::fromUtf8(loc.function_name()), QString::fromUtf8(loc.file_name()))
        .arg(loc.line())
        .arg(loc.column());
}

QString Console::line(const QString &trace, const QString &message, const QDateTime &now)
{
    const QString time = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    try {
        const TzCustomTrace t(trace);
        const QString line
            = t.lineNumber() < 0 ? QStringLiteral("null") : QString::number(t.lineNumber());
        return t.fileName() + QLatin1Char('(') + line + QStringLiteral(")[") + time
            + QStringLiteral("] ") + message;
    } catch (const std::exception &) {
        return QLatin1Char('[') + time + QStringLiteral("] ") + message;
    }
}

void Console::log(const QString &trace, const QString &message)
{
    qInfo().noquote() << line(trace, message, QDateTime::currentDateTime());
}
