// A piece of SQL written in the code: a statement, a where clause or an order clause.
#pragma once

#include <QString>

#include <cstddef>

// The constructor is consteval, so only text that is a constant of the program can become SQL.
// Anything that arrives at run time (a keyword, an id, a name from the service) has to travel as a
// bound value instead.
class SqlText {
public:
    constexpr SqlText() = default;
    template<std::size_t N>
    consteval SqlText(const char (&text)[N])
        : m_text(text)
        , m_size(N - 1)
    {
    }

    constexpr bool isEmpty() const { return m_size == 0; }
    QString toString() const { return QString::fromUtf8(m_text, qsizetype(m_size)); }

private:
    const char *m_text = "";
    std::size_t m_size = 0;
};
