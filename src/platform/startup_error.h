// A start-up failure that carries the stack of the place that raised it.
#pragma once

#include <QString>
#include <stdexcept>

class StartupError : public std::runtime_error {
public:
    explicit StartupError(const QString &what);
    const QString &stack() const { return m_stack; }

private:
    QString m_stack;
};
