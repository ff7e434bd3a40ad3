/*
 * Runs StreamPrompts against an in-memory stream and compares the exact text written, prefix and
 * separators included.
 */
#include "StreamPrompts.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A box's message becomes one line on standard error, answered at once with OK.
TEST(StreamPrompts, AMessageBoxIsOneLineAndAnsweredWithOk)
{
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *stream = open_memstream(&buffer, &size);
    ASSERT_NE(stream, nullptr);
    {
        StreamPrompts prompts(QStringLiteral("daverurd"), stream);
        EXPECT_EQ(prompts.messageBox(QStringLiteral("Error occured in Timer Module !\r\nDaverur abort...Sorry.."),
                                     QStringLiteral("Fatal !"), 44),
                  1);
        // A two-character break in either order, like a lone \n or \r, must yield a single " / ".
        prompts.notify(QStringLiteral("first\n\rsecond\nthird\rfourth"), QStringLiteral("DAVERUR"));
        // Must add no text: the expected output ends with the notify line.
        EXPECT_FALSE(prompts.chooseCaptureFile(QStringLiteral("16-12-26.log"), {}, 1).has_value());
    }
    // Closing flushes the stream and settles buffer and size for the comparison; the buffer itself
    // outlives it and needs free.
    std::fclose(stream);
    EXPECT_EQ(std::string(buffer, size),
              "daverurd: Fatal !: Error occured in Timer Module ! / Daverur abort...Sorry..\n"
              "daverurd: DAVERUR: first / second / third / fourth\n");
    std::free(buffer);
}

} // namespace
