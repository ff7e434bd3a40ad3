#pragma once

#include <QString>
#include <stdexcept>

// A failed routine raises this with the failure's description; the handlers that trap
// failures show that description to the user.
class DaverurError : public std::runtime_error {
public:
    explicit DaverurError(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    const QString &description() const noexcept { return m_description; }

private:
    QString m_description;
};
