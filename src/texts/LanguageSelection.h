#pragma once

#include <QString>

// The captions that a change of language re-applies: the Capture, Sleep and Exit buttons
// of the main window.
class LanguageCaptions {
public:
    virtual ~LanguageCaptions() = default;
    virtual void setCaptureCaption(const QString &caption) = 0;
    virtual void setSleepCaption(const QString &caption) = 0;
    virtual void setExitCaption(const QString &caption) = 0;
};

// True for the names the line monitor runs under: the executable's base name begins with
// "DAVE" (its own name, Daverur) or "VEDA" (the name the shared settings code was written
// for), in any case.
bool IsLineMonitorName(const QString &executableBaseName);

// Re-applies the captions after the settings loader has set the language, and checks the
// name the program was started under. A monitor name gets the captions, a name beginning
// with "AUTO" (the configuration program's autoloader) is left alone. Returns true when
// the name is neither: the user is to be told. `captions` may be null when there is no
// window to re-caption.
bool ReloadLanguage(const QString &executableBaseName, LanguageCaptions *captions);
