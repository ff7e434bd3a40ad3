#include "LinkFixture.h"

#include "DaverurError.h"
#include "DumpFile.h"

namespace {

class SerialDumpReport : public ::testing::Test {
protected:
    void SetUp() override { reconfigure(link, [&](LinkParams &p) { p.AppDir = dir.path(); }); }
    TempDir dir;
    RecordingPrompts prompts;
    SerialLink link{prompts};
};

TEST_F(SerialDumpReport, TwoFailuresAppendTwoBlocks)
{
    const QByteArray earlier = "kept from before\r\n";
    {
        QFile f(dir.file("serial.dmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    link.SerialDump("ReadCommPort", 1);
    link.SerialDump("ordel2pc", 1);
    const QByteArray block = DumpFile::block(QByteArray(2048, ' '));
    EXPECT_EQ(dir.read("serial.dmp"), earlier + block + block);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.messages[1].text.contains("ordel2pc\r\n"));
}

TEST_F(SerialDumpReport, FlagOtherThanOneOnlyShowsTheMessage)
{
    reconfigure(link, [&](LinkParams &p) { p.LanguageOffset = 500; });
    link.SerialDump("ReadCommPort", 0);
    EXPECT_FALSE(QFile::exists(dir.file("serial.dmp")));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "An Error occured in Modul :ReadCommPort\r\n"
                                        "Do you want to write a dump (serial.dmp) for further analyses ?");
}

TEST_F(SerialDumpReport, AnUnknownLanguageFailsAfterTheDumpAndBeforeTheMessage)
{
    reconfigure(link, [&](LinkParams &p) { p.LanguageOffset = 1500; });
    EXPECT_THROW(link.SerialDump("ReadCommPort", 1), DaverurError);
    EXPECT_TRUE(QFile::exists(dir.file("serial.dmp")));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SerialDumpReport, AnUnwritableDumpFileFailsWithoutAMessage)
{
    reconfigure(link, [&](LinkParams &p) { p.AppDir = dir.file("missing/dir"); });
    EXPECT_THROW(link.SerialDump("ReadCommPort", 1), DaverurError);
    EXPECT_TRUE(prompts.messages.empty());
}

} // namespace
