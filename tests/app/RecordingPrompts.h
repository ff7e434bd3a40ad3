#pragma once

#include "Prompts.h"
#include "QtPrinters.h"

#include <QString>
#include <optional>
#include <vector>

// Records every prompt instead of showing it, and answers the file dialog as told.
class RecordingPrompts final : public Prompts {
public:
    struct Message {
        QString text;
        QString title;
        int style;
    };

    int messageBox(const QString &text, const QString &title, int style) override;
    void notify(const QString &text, const QString &title) override;
    FileChoice chooseCaptureFile(const QString &presetName, const QStringList &filters, int filterIndex) override;
    void endProgram(int exitCode) override;

    std::vector<Message> messages;
    std::vector<Message> notices; // style 0: nothing was waited for

    struct DialogCall {
        QString presetName;
        QStringList filters;
        int filterIndex;
    };
    std::vector<DialogCall> dialogCalls;
    std::optional<QString> dialogAnswer; // nothing: the user cancels
    bool dialogFails = false;

    std::optional<int> endedWith;
};
