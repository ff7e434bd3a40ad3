#pragma once

#include "Expected.h"

#include <QString>
#include <optional>

// The numbered two-language text table shared with the configuration program:
// German rows 1..306, English rows 501..806 (German number + 500), the same numbers
// present in both blocks. No other rows exist.
namespace TextTable {
constexpr int EnglishOffset = 500;
std::optional<QString> row(int number);
} // namespace TextTable

// Text row n + languageOffset, or a description naming the row when it does not exist;
// there is no fallback to the other language.
Expected<QString> LoadText(int n, int languageOffset);
