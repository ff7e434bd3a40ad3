#pragma once

#include <QString>

// The status line that every layer reports progress to. This program has no status line,
// so it shows nothing; callers keep handing over their texts.
void ShowStatus(const QString &text, int a, int b);
