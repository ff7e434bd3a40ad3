/*
 * Checks the text that DumpFile::block makes of a 2048-byte buffer. linesOf cuts the block into
 * lines and checks the line ends on the way, and blanksLine builds the expected line for sixteen
 * blanks.
 */
#include "DumpFile.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> linesOf(const QByteArray &block)
{
    // A block that ends with a line end leaves one empty piece after the split, which is checked
    // and removed.
    QList<QByteArray> lines = block.split('\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "the block ends with a line end";
    lines.removeLast();
    for (QByteArray &line : lines) {
        EXPECT_TRUE(line.endsWith('\r')) << "every line ends with CR LF";
        line.chop(1);
    }
    return lines;
}

QByteArray blanksLine(int offset)
{
    QByteArray line = QByteArray::number(offset).rightJustified(4, '0') + ": ";
    for (int i = 0; i < 16; ++i)
        line += " 20";
    return line;
}

TEST(DumpFormat, BlankBufferGivesTheWholeBlock)
{
    const QList<QByteArray> lines = linesOf(DumpFile::block(QByteArray(2048, ' ')));
    // Two lines of heading, 128 dump lines each followed by an empty one, and two closing lines: 2
    // + 256 + 2.
    ASSERT_EQ(lines.size(), 260);
    EXPECT_EQ(lines[0], " ========== DUMP START ==============");
    EXPECT_EQ(lines[1], "");
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(lines[2 + 2 * i], blanksLine(16 * i)) << "dump line " << i;
        EXPECT_EQ(lines[3 + 2 * i], "") << "after dump line " << i;
    }
    EXPECT_EQ(lines[258], "");
    EXPECT_EQ(lines[259], " ========== DUMP END ===============");
    EXPECT_EQ(lines[2].left(6), "0000: ");
    EXPECT_EQ(lines[2 + 2 * 127].left(6), "2032: ");
}

TEST(DumpFormat, BytesInUpperCaseHexWithoutLeadingZeros)
{
    // Seven bytes and 2041 blanks make 2048.
    QByteArray buffer = QByteArray::fromHex("03DD040100FF0a") + QByteArray(2041, ' ');
    const QList<QByteArray> lines = linesOf(DumpFile::block(buffer));
    EXPECT_EQ(lines[2], "0000:  3 DD 4 1 0 FF A 20 20 20 20 20 20 20 20 20");
    EXPECT_EQ(lines[4], blanksLine(16));
}

} // namespace
