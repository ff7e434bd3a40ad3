#include "LinkFixture.h"

#include "DaverurError.h"
#include "DumpFile.h"

namespace {

class SerialDumpReport : public ::testing::Test {
protected:
    void SetUp() override { reconfigure(link, [&](LinkParams &p) { p.AppDir = dir.path(); }); }
    TempDir dir;
    SerialLink link;
    LinkReports reports{link};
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
    EXPECT_EQ(reports.communicationFailures, QStringList({"ReadCommPort", "ordel2pc"}));
}

TEST_F(SerialDumpReport, FlagOtherThanOneOnlyReports)
{
    link.SerialDump("ReadCommPort", 0);
    EXPECT_FALSE(QFile::exists(dir.file("serial.dmp")));
    EXPECT_EQ(reports.communicationFailures, QStringList{"ReadCommPort"});
}

TEST_F(SerialDumpReport, AnUnwritableDumpFileFailsWithoutAReport)
{
    reconfigure(link, [&](LinkParams &p) { p.AppDir = dir.file("missing/dir"); });
    EXPECT_THROW(link.SerialDump("ReadCommPort", 1), DaverurError);
    EXPECT_TRUE(reports.empty());
}

} // namespace
