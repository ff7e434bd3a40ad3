/*
 * Checks what a link writes to its dump file when communication fails, and what it does when that
 * file cannot be written. SerialDump appends a block if its flag is 1 and then reports the
 * failure; if the write fails, it returns false, sets an error and reports nothing. The last test
 * calls DumpFile directly with a small limit to follow the change from one file to the next.
 */
#include "LinkFixture.h"

#include "DumpFile.h"

#include <QDir>
#include <sys/stat.h>

namespace {

class SerialDumpReport : public ::testing::Test {
protected:
    void SetUp() override { reconfigure(link, [&](LinkParams &p) { p.AppDir = dir.path(); }); }
    TempDir dir;
    SerialLink link;
    // Declared after the link because it is bound to it, and members are built in the order of
    // their declaration.
    LinkReports reports{link};
};

TEST_F(SerialDumpReport, TwoFailuresAppendTwoBlocks)
{
    const QByteArray earlier = "kept from before\r\n";
    {
        // The inner scope closes the file, so its text is on disk before the first dump is
        // appended.
        QFile f(dir.file("serial.dmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    link.SerialDump("ReadCommPort", 1);
    link.SerialDump("ordel2pc", 1);
    // Nothing has been received on this link, so each block shows 2048 blanks.
    const QByteArray block = DumpFile::block(QByteArray(2048, ' '));
    // The earlier text must still stand in front: a dump appends and never starts the file anew.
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
    // The parent directory does not exist either, so the dump file cannot be created.
    reconfigure(link, [&](LinkParams &p) { p.AppDir = dir.file("missing/dir"); });
    EXPECT_FALSE(link.SerialDump("ReadCommPort", 1));
    EXPECT_EQ(link.error(), SerialLink::Error::DumpFailed);
    EXPECT_TRUE(reports.empty());
}

// Only a regular file takes a dump, and what stands at its name instead is not waited
// for: a FIFO would otherwise hold the monitor up until something read it.
enum class InTheWay { Fifo, Directory };

class DumpNameTaken : public SerialDumpReport, public ::testing::WithParamInterface<InTheWay> {};

TEST_P(DumpNameTaken, IsRefusedAtOnceWithoutAReport)
{
    // mkfifo takes the name as bytes in the file system's encoding, not as a QString.
    const QByteArray name = QFile::encodeName(dir.file("serial.dmp"));
    if (GetParam() == InTheWay::Fifo)
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    else
        ASSERT_TRUE(QDir().mkdir(dir.file("serial.dmp")));
    EXPECT_FALSE(link.SerialDump("ReadCommPort", 1));
    EXPECT_EQ(link.error(), SerialLink::Error::DumpFailed);
    EXPECT_TRUE(link.errorString().contains(GetParam() == InTheWay::Fifo ? "it is a FIFO, not a regular file"
                                                                        : "it is a directory, not a regular file"))
        << link.errorString().toStdString();
    EXPECT_TRUE(reports.empty());
    // Moving the obstacle aside as if it were a full dump file would also make room, and must not
    // happen.
    EXPECT_FALSE(QFile::exists(dir.file("serial.dmp.1"))) << "what is in the way is left as it is";
}

INSTANTIATE_TEST_SUITE_P(Kinds, DumpNameTaken, ::testing::Values(InTheWay::Fifo, InTheWay::Directory),
                         [](const auto &info) { return info.param == InTheWay::Fifo ? "Fifo" : "Directory"; });

} // namespace

namespace {

// serial.dmp cannot grow without bound: past its size it becomes serial.dmp.1 and a new
// one begins, so two files at most hold the latest blocks.
TEST(DumpFileSize, IsCappedWithOneOlderFile)
{
    TempDir dir;
    const QByteArray block = DumpFile::skippedBlock(QStringLiteral("hook event for row 9"),
                                                    QByteArray::fromHex("03DD040983000100"));
    // Room for three blocks but not four. Of the eight, 1 to 3 fill the file and the fourth moves
    // them to serial.dmp.1; the seventh moves 4 to 6 there in their place. That leaves 7 and 8 in
    // the new file, three blocks in the older one and five in all.
    const qint64 cap = 3 * block.size() + 10;
    for (int i = 0; i < 8; ++i)
        DumpFile::append(dir.path(), block, cap);
    const QByteArray now = dir.read("serial.dmp");
    const QByteArray older = dir.read("serial.dmp.1");
    EXPECT_LE(now.size(), cap);
    EXPECT_EQ(older.size(), 3 * block.size());
    EXPECT_EQ(now.size() + older.size(), 5 * block.size()) << "the newest blocks are kept";
    EXPECT_FALSE(QFile::exists(dir.file("serial.dmp.2")));
}

} // namespace
