#pragma once

#include <QString>
#include <optional>
#include <utility>

// A value, or the description of why there is none, for the caller to show or pass on:
// a failure crosses a module's boundary as a value, never as an exception.
template <typename T>
class Expected {
public:
    Expected(T value) : m_value(std::move(value)) {}
    static Expected failed(QString description)
    {
        Expected refused;
        refused.m_description = std::move(description);
        return refused;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T &value() const { return *m_value; }
    const T &operator*() const { return *m_value; }
    const T *operator->() const { return &*m_value; }
    // Why there is no value; empty when there is one.
    const QString &description() const { return m_description; }

private:
    Expected() = default;
    std::optional<T> m_value;
    QString m_description;
};
