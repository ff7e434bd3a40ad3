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

// Thrown after a routine has told the user it fails and asked for the end of the program
// (Prompts::endProgram): the callers stop at once, without reports of their own.
class ProgramEnding : public std::exception {
public:
    const char *what() const noexcept override { return "the program ends"; }
};
