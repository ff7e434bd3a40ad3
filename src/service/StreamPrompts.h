#pragma once

#include "Prompts.h"

#include <QString>
#include <cstdio>

// Prompts for a program that runs with nobody watching: every message goes to standard
// error as one line, "PROGRAM: TITLE: text", and is answered at once as the box's default
// button would be. Nothing ever waits for a person.
class StreamPrompts final : public Prompts {
public:
    explicit StreamPrompts(QString program, std::FILE *stream = stderr);

    int messageBox(const QString &text, const QString &title, int style) override;
    void notify(const QString &text, const QString &title) override;
    std::optional<QString> chooseCaptureFile(const QString &presetName, const QStringList &filters,
                                             int filterIndex) override;
    void endProgram(int exitCode) override;

    // A line of the program's own: "PROGRAM: text".
    void say(const QString &text);

    // Set when something asked for the end of the program.
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }
    // While set, a request to end the program is noted but not carried out (a settings
    // file re-read on request must not end a running service).
    void setEndingAllowed(bool allowed) { m_endingAllowed = allowed; }

    // The text's line breaks (CR LF, LF CR, CR, LF) as " / ", so a message is one line.
    static QString oneLine(const QString &text);

private:
    QString m_program;
    std::FILE *m_stream;
    bool m_ended = false;
    int m_exitCode = 0;
    bool m_endingAllowed = true;
};
