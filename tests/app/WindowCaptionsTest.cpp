/*
 * Checks how a capture file's name is fitted into the frame title: a name of ten characters is
 * shown whole, and from eleven on two dots and at most the last twelve characters are shown.
 */
#include "QtPrinters.h"
#include "WindowCaptions.h"

#include <gtest/gtest.h>

namespace {

struct CaptionCase {
    const char *name;
    const char *file;
    const char *caption;
};

class CaptureFrameCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptureFrameCaption, ShowsTheFileOrItsLastTwelveCharacters)
{
    EXPECT_EQ(Captions::frameWhileCapturing(GetParam().file), GetParam().caption);
}

// "/home/office/calls/dec.cap" keeps its last twelve characters, "alls/dec.cap", so the cut can
// fall inside a directory name.
INSTANTIATE_TEST_SUITE_P(
    Names, CaptureFrameCaption,
    ::testing::Values(CaptionCase{"TenWhole", "abcdef.cap", "Doru Doridoz (Capture: abcdef.cap)"},
                      CaptionCase{"ElevenShortened", "abcdefg.cap", "Doru Doridoz (Capture: ..abcdefg.cap)"},
                      CaptionCase{"DailyName", "15-12-26.log", "Doru Doridoz (Capture: ..15-12-26.log)"},
                      CaptionCase{"LongPath", "/home/office/calls/dec.cap",
                                  "Doru Doridoz (Capture: ..alls/dec.cap)"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
