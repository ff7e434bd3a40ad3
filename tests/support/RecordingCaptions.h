#pragma once

#include "LanguageSelection.h"

// Records the captions the language routine sets; "untouched" until it sets one.
class RecordingCaptions final : public LanguageCaptions {
public:
    void setCaptureCaption(const QString &caption) override { capture = caption; }
    void setSleepCaption(const QString &caption) override { sleep = caption; }
    void setExitCaption(const QString &caption) override { exit = caption; }

    QString capture = "untouched";
    QString sleep = "untouched";
    QString exit = "untouched";
};
