#pragma once

#include "SystemMessages.h"

#include <QString>
#include <QStringList>
#include <utility>

// What the capture file dialog came to: a file, the user's cancel, or a dialog that could
// not be shown (and why).
struct FileChoice {
    enum class Result { Chosen, Cancelled, Failed };
    Result result = Result::Cancelled;
    QString file;        // when Chosen
    QString description; // when Failed

    static FileChoice chosen(QString file) { return {Result::Chosen, std::move(file), {}}; }
    static FileChoice cancelled() { return {}; }
    static FileChoice failed(QString description) { return {Result::Failed, {}, std::move(description)}; }
};

// Everything the window program asks or tells the user, and the end of the program: the
// real boxes and dialog, or a recording in tests, which can answer it.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Modal message box; returns the button pressed (1 = OK).
    virtual int messageBox(const QString &text, const QString &title, int style) = 0;

    // Tells the user something without waiting for an answer: the program goes on at
    // once (a message that must not hold up monitoring).
    virtual void notify(const QString &text, const QString &title) = 0;

    // The capture file dialog.
    virtual FileChoice chooseCaptureFile(const QString &presetName, const QStringList &filters, int filterIndex) = 0;

    // Ends the program as soon as control returns to the event loop.
    virtual void endProgram(int exitCode) = 0;

    int show(const SystemMessage &message) { return messageBox(message.text, message.title, message.style); }
    void tell(const SystemMessage &message) { notify(message.text, message.title); }
};
