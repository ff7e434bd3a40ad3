#include "Journal.h"
#include "SystemMessages.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class JournalLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream = open_memstream(&buffer, &size);
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override { std::free(buffer); }
    std::string written()
    {
        std::fclose(stream);
        return std::string(buffer, size);
    }
    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *stream = nullptr;
};

// A box's message becomes one line: its title, then its text with the breaks joined.
TEST_F(JournalLines, AreOneLineEachWithTheProgramsName)
{
    Journal journal(QStringLiteral("daverurd"), stream);
    journal.say(Journal::Priority::Error, SystemMessages::monitorFailed());
    journal.say(Journal::Priority::Notice, QStringLiteral("first\n\rsecond\nthird\rfourth"));
    EXPECT_EQ(written(), "daverurd: Fatal !: Error occured in Timer Module ! / Daverur abort...Sorry..\n"
                         "daverurd: first / second / third / fourth\n");
}

// Under systemd the journal reads the priority from the line's start.
TEST_F(JournalLines, CarryTheirPriorityForTheJournal)
{
    Journal journal(QStringLiteral("daverurd"), stream);
    journal.setPriorityPrefixes(true);
    journal.say(Journal::Priority::Error, QStringLiteral("cannot use /x"));
    journal.say(Journal::Priority::Warning, QStringLiteral("line lost"));
    journal.say(Journal::Priority::Info, QStringLiteral("diagnostic mode on"));
    EXPECT_EQ(written(), "<3>daverurd: cannot use /x\n<4>daverurd: line lost\n<6>daverurd: diagnostic mode on\n");
}

} // namespace
