/*
 * Implements the prompts with Qt widgets and remembers whether, and with what code, the program
 * was told to end.
 */
#pragma once

#include "Prompts.h"

class QWidget;

// Real message boxes and the real file dialog.
class WidgetPrompts final : public Prompts {
public:
    int messageBox(const QString &text, const QString &title, int style) override;
    void notify(const QString &text, const QString &title) override;
    FileChoice chooseCaptureFile(const QString &presetName, const QStringList &filters, int filterIndex) override;
    void endProgram(int exitCode) override;

    void setParentWindow(QWidget *window) { m_parent = window; }
    bool ended() const { return m_ended; }
    int exitCode() const { return m_exitCode; }

private:
    // Not owned. Null until main() sets it, so a box for an unusable environment has no parent.
    QWidget *m_parent = nullptr;
    bool m_ended = false;
    int m_exitCode = 0;
};
