#pragma once

#include "CaptureLog.h"
#include "DaverurFrm.h"
#include "Environment.h"
#include "LanguageSelection.h"
#include "Monitor.h"
#include "SerialLink.h"
#include "Settings.h"

#include <memory>

class Clock;
class Prompts;

// Everything one run of the window program holds, and its start-up sequence.
class DaverurProgram final : public LanguageCaptions {
public:
    DaverurProgram(Environment environment, Prompts &prompts, const Clock &clock);
    ~DaverurProgram() override;

    // The start-up sequence. False when the program ended during it; then no window
    // is to be shown.
    bool load();

    static const QString StartFailureHint;

    const Settings &settings() const { return m_settings; }
    DaverurFrm &window() { return *m_window; }
    Monitor &monitor() { return m_monitor; }
    CaptureLog &capture() { return m_capture; }
    SerialLink &link() { return m_link; }
    const Environment &environment() const { return m_env; }

    void setCaptureCaption(const QString &caption) override;
    void setSleepCaption(const QString &caption) override;
    void setExitCaption(const QString &caption) override;

private:
    bool commandLineHas(const char *option) const;

    Environment m_env;
    Prompts &m_prompts;
    Settings m_settings;
    SerialLink m_link;
    CaptureLog m_capture;
    Monitor m_monitor;
    std::unique_ptr<DaverurFrm> m_window;
};
