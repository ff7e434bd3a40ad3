#pragma once

#include "Prompts.h"

#include <QString>
#include <optional>
#include <vector>

// Answers every prompt without showing it and keeps what was asked, so a measurement
// run can tell that the program met nothing unexpected (a modal box would stall it).
class QuietPrompts final : public Prompts {
public:
    int messageBox(const QString &text, const QString &title, int) override
    {
        messages.push_back(title + QStringLiteral(": ") + text);
        return 1;
    }
    void notify(const QString &text, const QString &title) override
    {
        messages.push_back(title + QStringLiteral(": ") + text);
    }
    FileChoice chooseCaptureFile(const QString &, const QStringList &, int) override { return FileChoice::cancelled(); }
    void endProgram(int exitCode) override
    {
        if (!endedWith)
            endedWith = exitCode;
    }

    std::vector<QString> messages;
    std::optional<int> endedWith;
};
