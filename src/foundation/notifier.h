// Observable value holder: pages listen to `changed` and re-read `value()`.
#pragma once

#include <QObject>
#include <utility>

class NotifierBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

template<typename T>
class Notifier : public NotifierBase
{
public:
    explicit Notifier(T initial = T{}, QObject *parent = nullptr)
        : NotifierBase(parent), m_value(std::move(initial))
    {}

    const T &value() const { return m_value; }

    // Replaces the value and tells listeners, even when equal: writers decide when to set.
    void set(T v)
    {
        m_value = std::move(v);
        emit changed();
    }

    // Replaces the value only when it differs; returns whether it changed.
    bool setIfChanged(const T &v)
    {
        if (m_value == v)
            return false;
        set(v);
        return true;
    }

    // Edits the value where it is stored, then tells listeners: no copy of the whole value, as
    // set() of an edited copy would make. A container shared with a caller's copy still copies
    // once on its first write.
    template<typename F> void modify(F &&edit)
    {
        std::forward<F>(edit)(m_value);
        emit changed();
    }

private:
    T m_value;
};
