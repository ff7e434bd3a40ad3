#pragma once

#include "DaverurFrm.h"
#include "Environment.h"
#include "LanguageSelection.h"
#include "MonitorSession.h"

#include <memory>

class Clock;
class SerialControl;
class Prompts;

// One run of the window program: its monitoring session, the window over it, and the
// user's prompts for everything the session reports.
class DaverurProgram final : public LanguageCaptions {
public:
    DaverurProgram(Environment environment, Prompts &prompts, const Clock &clock,
                   std::unique_ptr<SerialControl> control = nullptr);
    ~DaverurProgram() override;

    // The start-up sequence. False when the program ended during it; then no window
    // is to be shown. True when it goes on (the exchange is switched while the window
    // shows); a failure then is reported when it comes.
    bool load();

    static const QString StartFailureHint;

    MonitorSession &session() { return m_session; }
    DaverurFrm &window() { return *m_window; }
    const Environment &environment() const { return m_env; }

    void setCaptureCaption(const QString &caption) override;
    void setSleepCaption(const QString &caption) override;
    void setExitCaption(const QString &caption) override;

private:
    bool commandLineHas(const char *option) const;
    void reportStartFailure(const Outcome &failure);

    Environment m_env;
    Prompts &m_prompts;
    MonitorSession m_session;
    std::unique_ptr<DaverurFrm> m_window;
    bool m_wasUp = false; // the line was taken up, or waited for, once
};
