// The error thrown by the local database: an SQLite result code and its message.
#pragma once

#include <QString>

#include <stdexcept>

class DbError : public std::runtime_error {
public:
    DbError(int code, const QString &message)
        : std::runtime_error(message.toStdString())
        , m_code(code)
        , m_message(message)
    {
    }

    // The primary SQLite result code (SQLITE_CONSTRAINT, SQLITE_FULL, ...).
    int code() const { return m_code; }
    QString message() const { return m_message; }

private:
    int m_code;
    QString m_message;
};
