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

// Under systemd the journal reads the priority from the line's start and names the
// program itself ("daverurd[81]: cannot use /x"), so the line does not name it again.
TEST_F(JournalLines, CarryTheirPriorityForTheJournalAndNotTheName)
{
    Journal journal(QStringLiteral("daverurd"), stream);
    journal.setWritingToJournal(true);
    journal.say(Journal::Priority::Error, QStringLiteral("cannot use /x"));
    journal.say(Journal::Priority::Warning, QStringLiteral("line lost\nwaiting"));
    journal.say(Journal::Priority::Info, QStringLiteral("diagnostic mode on"));
    EXPECT_EQ(written(), "<3>cannot use /x\n<4>line lost / waiting\n<6>diagnostic mode on\n");
}

} // namespace
