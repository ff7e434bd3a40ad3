// Re-applying the captions when the language is set, and the check of the program's name.

#include "LanguageSelection.h"
#include "RecordingCaptions.h"

#include <gtest/gtest.h>

namespace {

// Captions and NothingTouched both go with a return value of false and differ only in whether the
// captions change; Message means true is returned and the captions stay as they were.
enum class Outcome { Captions, NothingTouched, Message };

struct NameCase {
    // Becomes part of the generated test's name, so GoogleTest needs it unique and made of
    // letters, digits or underscores.
    const char *name;
    QString executableBaseName;
    Outcome outcome;
};

class NameCheck : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameCheck, AppliesCaptionsLeavesThemOrComplains)
{
    const NameCase &c = GetParam();
    RecordingCaptions captions;

    const bool failed = ReloadLanguage(c.executableBaseName, &captions);

    EXPECT_EQ(failed, c.outcome == Outcome::Message);
    const bool captionsSet = c.outcome == Outcome::Captions;
    EXPECT_EQ(captions.capture, captionsSet ? "Capture on" : "untouched");
    EXPECT_EQ(captions.sleep, captionsSet ? "Sleep" : "untouched");
    EXPECT_EQ(captions.exit, captionsSet ? "Exit" : "untouched");
}

// The rows pin the rule from both sides: case does not matter and four letters are enough, as
// "dAvE" passes while "Dav" does not. "xdaverur" shows that the match has to be at the start.
INSTANTIATE_TEST_SUITE_P(
    Names, NameCheck,
    ::testing::Values(NameCase{"OwnNameLowerCase", "daverur", Outcome::Captions},
                      NameCase{"OwnNameUpperCase", "DAVERUR", Outcome::Captions},
                      NameCase{"OwnNameShortest", "dAvE", Outcome::Captions},
                      NameCase{"OldMonitorName", "Veda2", Outcome::Captions},
                      NameCase{"OldMonitorNameLowerCase", "veda", Outcome::Captions},
                      NameCase{"Autoloader", "autoload", Outcome::NothingTouched},
                      NameCase{"AutoloaderMixedCase", "AuTo3", Outcome::NothingTouched},
                      NameCase{"ThreeLetters", "Dav", Outcome::Message},
                      NameCase{"BeginsWithLine", "Linemon", Outcome::Message},
                      NameCase{"MonitorNameNotAtStart", "xdaverur", Outcome::Message},
                      NameCase{"Empty", "", Outcome::Message}),
    [](const auto &info) { return std::string(info.param.name); });

// A null pointer stands for no window: an accepted name must still return false, with no captions
// to set.
TEST(NameCheck, WithoutWindowMonitorNamePassesQuietly)
{
    EXPECT_FALSE(ReloadLanguage("daverur", nullptr));
}

} // namespace
