/*
 * Writes capture files to disk, or offers bytes through a device, and checks what the reader hands
 * to its visitor and sums up in CaptureFileResult. Recorder is that visitor: it keeps calls as
 * short strings and problems as pairs, both with line numbers, so a lost, doubled or split line
 * shows. The fixtures share a read() helper that takes the block size, as calls must come out the
 * same wherever a block ends. Plain files, gzip data and streams are held to the same expected
 * calls.
 */
#include "CaptureReader.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the reader handed over, line by line.
struct Recorder : CaptureVisitor {
    // Without digits the entry ends in a blank, as in "5 25 360000 ".
    std::vector<std::string> calls; // "LINE EXT SECONDS DIGITS"
    std::vector<std::pair<qint64, LineProblem>> problems;

    void call(const CapturedCall &c, qint64 line) override
    {
        calls.push_back(std::to_string(line) + ' ' + std::to_string(c.extension) + ' ' + std::to_string(c.seconds)
                        + ' ' + std::string(c.digits));
    }
    void problem(qint64 line, LineProblem p) override { problems.emplace_back(line, p); }
};

// The second call has a byte outside ASCII, 100 hours (360000 seconds) and no digits. The third
// has a description of 17 and digits of 18 characters, wider than their columns of 14 and 17.
const QList<QByteArray> ThreeCalls = {
    callLine(21, "Empfang", "15.12.26", "09:00:00", "00:01:00", "0301234"),
    callLine(25, "B\xfcro 4 2. OG", "15.12.26", "10:00:00", "100:00:00", ""),
    callLine(28, "Reception desk #1", "15.12.26", "11:00:00", "00:00:07", "004930123456789012"),
};
// The Begin lines take lines 1 to 3.
const std::vector<std::string> ThreeCallsRead = {"4 21 60 0301234", "5 25 360000 ", "6 28 7 004930123456789012"};

class CaptureReading : public ::testing::Test {
protected:
    // The name stays x.log for gzip data too, so the reader has to recognise compression by the
    // content. The recorder is not cleared: a second read in one test would add to the entries of
    // the first.
    CaptureFileResult read(const QByteArray &bytes, qsizetype block = 1 << 20)
    {
        writeFile(dir.file(QStringLiteral("x.log")), bytes);
        return readCaptureFile(dir.file(QStringLiteral("x.log")), recorder, block);
    }

    TempDir dir;
    Recorder recorder;
};

TEST_F(CaptureReading, TakesTheMonitorsFileLineByLine)
{
    const CaptureFileResult r = read(captureFile(ThreeCalls));
    EXPECT_TRUE(r.read);
    EXPECT_EQ(recorder.calls, ThreeCallsRead);
    EXPECT_TRUE(recorder.problems.empty());
    // Three lines up to Begin, three calls and two lines at the end. Those that are neither call
    // nor marker count here without being problems.
    EXPECT_EQ(r.lines, 8);
    EXPECT_EQ(r.calls, 3);
    EXPECT_EQ(r.markers, 2);
    EXPECT_EQ(r.problems, 0);
}

TEST_F(CaptureReading, LineFeedsAloneAreLineEndsToo)
{
    QByteArray lf = captureFile(ThreeCalls);
    lf.replace("\r\n", "\n");
    const CaptureFileResult r = read(lf);
    EXPECT_EQ(recorder.calls, ThreeCallsRead);
    EXPECT_TRUE(recorder.problems.empty());
    EXPECT_EQ(r.markers, 2);
}

TEST_F(CaptureReading, ACutOffLastLineIsSkippedAndTheRestCounted)
{
    const QByteArray bytes = captureFile(ThreeCalls) + "21  Empfang         16.12.26  09:0";
    const CaptureFileResult r = read(bytes);
    EXPECT_EQ(recorder.calls, ThreeCallsRead);
    ASSERT_EQ(recorder.problems.size(), 1u);
    EXPECT_EQ(recorder.problems[0], std::make_pair(qint64{9}, LineProblem::CutOff));
    EXPECT_EQ(r.lines, 9);
}

TEST_F(CaptureReading, AWholeLastLineWithoutItsEndIsACall)
{
    // The padding after the digits shows that nothing is missing, so the absent line end does not
    // make this CutOff.
    read("\r\n" + ThreeCalls[0]);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"2 21 60 0301234"});
    EXPECT_TRUE(recorder.problems.empty());
}

TEST_F(CaptureReading, JunkBetweenCallsKeepsTheLineNumbersRight)
{
    const QByteArray bytes = ThreeCalls[0] + "\r\nedited by hand\r\n" + QByteArray("\x00\xff\x13\x37", 4) + "\n"
                             + ThreeCalls[2] + "\r\n";
    read(bytes);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"1 21 60 0301234", "4 28 7 004930123456789012"}));
    EXPECT_EQ(recorder.problems, (std::vector<std::pair<qint64, LineProblem>>{{2, LineProblem::NotACaptureLine},
                                                                                {3, LineProblem::NotACaptureLine}}));
}

TEST_F(CaptureReading, ALineLongerThanABlockIsOneProblem)
{
    const QByteArray bytes = ThreeCalls[0] + "\n" + QByteArray(5000, '\x7f') + "\n" + ThreeCalls[1] + "\n";
    const CaptureFileResult r = read(bytes, 256);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"1 21 60 0301234", "3 25 360000 "}));
    EXPECT_EQ(recorder.problems, (std::vector<std::pair<qint64, LineProblem>>{{2, LineProblem::TooLong}}));
    EXPECT_EQ(r.lines, 3);
}

TEST_F(CaptureReading, AMissingFileSaysWhy)
{
    const CaptureFileResult r = readCaptureFile(dir.file(QStringLiteral("none.log")), recorder);
    EXPECT_FALSE(r.read);
    EXPECT_FALSE(r.error.isEmpty());
}

// Lines that straddle the blocks come out whole, whatever the block size.
class CaptureReadingInBlocks : public CaptureReading, public ::testing::WithParamInterface<int> {};

TEST_P(CaptureReadingInBlocks, GivesTheSameCalls)
{
    QList<QByteArray> calls;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        calls << callLine(21 + i % 8, "Ext " + QByteArray::number(i), "15.12.26", "09:00:00",
                          "00:00:" + QByteArray::number(10 + i), QByteArray::number(1000 + i));
        expected.push_back(std::to_string(4 + i) + ' ' + std::to_string(21 + i % 8) + ' ' + std::to_string(10 + i)
                           + ' ' + std::to_string(1000 + i));
    }
    read(captureFile(calls), GetParam());
    EXPECT_EQ(recorder.calls, expected);
    EXPECT_TRUE(recorder.problems.empty());
}

// A block has to hold the longest line, or that line turns into TooLong. A padded call takes 67
// bytes, 69 with CR LF, so 80 leaves little room.
INSTANTIATE_TEST_SUITE_P(Sizes, CaptureReadingInBlocks, ::testing::Values(80, 97, 128, 1000, 1 << 20));

// logrotate's gzip: the same lines, whatever the block size; several members (cat a.gz
// b.gz) read as one stream, as gzip reads them.
class CompressedCaptureReading : public CaptureReading, public ::testing::WithParamInterface<int> {};

TEST_P(CompressedCaptureReading, GivesTheSameCallsAsThePlainFile)
{
    const QByteArray plain = captureFile(ThreeCalls);
    const CaptureFileResult r = read(gzipped(plain), GetParam());
    EXPECT_TRUE(r.read) << r.error.toStdString();
    EXPECT_EQ(recorder.calls, ThreeCallsRead);
    EXPECT_TRUE(recorder.problems.empty());
    EXPECT_EQ(r.lines, 8);
}

TEST_P(CompressedCaptureReading, ReadsMembersOneAfterTheOther)
{
    const QByteArray first = captureFile({ThreeCalls[0]});
    const CaptureFileResult r = read(gzipped(first) + gzipped(captureFile({ThreeCalls[1], ThreeCalls[2]})), GetParam());
    EXPECT_TRUE(r.read) << r.error.toStdString();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"4 21 60 0301234", "10 25 360000 ", "11 28 7 004930123456789012"}));
}

// Found by the fuzz target: gzip data that ends inside a deflate block. zlib holds more
// output than a small block takes when the input has ended; all of it comes out before
// the error, whatever the block size.
TEST(CompressedCaptureEnd, GivesTheSameLinesWhateverTheBlock)
{
    const QByteArray bytes = QByteArray::fromHex(
        "1f8b08000000000002037d90410b82401085ef82ffe141973a6433a36ebad045908e41ff20d2442a95eae77768762529"
        "821e7bf81886b76f1ec260a34251376d0770ba64598a892e7d83b9a20e7ec4ac28b746fa166180201006caeb703a740d"
        "dee2346289c4006e972d8912794a956262899369db99e8b878de7a249008bbedb7099365b62c8ec8ffcdf895ba64c0be"
        "3ed6c3a3ed3b54f5fd8c197f1a890b20332e204f4720202020313232352e31322e3236202031303a31313a313220e0a3"
        "291fc9d0ffffffffffffff20322020436865662020202020202020202020ff0020313534202032362f32322020303330"
        "313233343a303130313a2affff30");
    TempDir dir;
    writeFile(dir.file("x.log.gz"), bytes);
    Recorder large, small;
    const CaptureFileResult a = readCaptureFile(dir.file("x.log.gz"), large, 1 << 20);
    const CaptureFileResult b = readCaptureFile(dir.file("x.log.gz"), small, 100);
    EXPECT_EQ(a.error, "the compressed data ends early (a file cut off?)");
    EXPECT_EQ(b.error, a.error);
    EXPECT_EQ(a.lines, 26); // the line ends in what zlib gives before the end
    EXPECT_EQ(b.lines, a.lines);
    // Line numbers and kinds must agree entry by entry, so a line split differently by the small
    // blocks would show here.
    EXPECT_EQ(small.problems, large.problems);
}

TEST_P(CompressedCaptureReading, ACutOffFileGivesItsLinesAndSaysSo)
{
    const QByteArray whole = gzipped(captureFile(ThreeCalls) + QByteArray(3000, ' ') + "\n" + ThreeCalls[0] + "\n");
    // A gzip member ends with 8 bytes of checksum and length. Losing 4 of them leaves the
    // compressed lines complete, so every call arrives, but the file still counts as not read.
    const CaptureFileResult r = read(whole.chopped(4), GetParam());
    EXPECT_FALSE(r.read);
    EXPECT_EQ(r.error, "the compressed data ends early (a file cut off?)");
    std::vector<std::string> expected = ThreeCallsRead;
    expected.push_back("10 21 60 0301234");
    EXPECT_EQ(recorder.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CompressedCaptureReading, ::testing::Values(80, 1000, 1 << 18));

TEST_F(CaptureReading, GarbageAfterTheCompressedDataIsAnError)
{
    // Bytes after a complete member are taken for the header of another one, hence zlib's header
    // message. The calls handed over before it remain.
    const CaptureFileResult r = read(gzipped(captureFile(ThreeCalls)) + "not gzip");
    EXPECT_FALSE(r.read);
    EXPECT_EQ(r.error, "not readable as gzip data: incorrect header check");
    EXPECT_EQ(recorder.calls, ThreeCallsRead);
}

// A FIFO, a pipe or a device may never end; a file on disk always does.
TEST(CaptureStreams, WithoutCaptureLinesStopAfterTheLimit)
{
    Recorder recorder;
    CaptureReader reader(1 << 16);
    PipeLikeDevice zeros(QByteArray(4 << 20, '\0'));
    const CaptureFileResult r = reader.read(zeros, recorder);
    EXPECT_FALSE(r.read);
    EXPECT_EQ(r.error, "no capture line in 1 MiB: not a capture file, not read further");
    // Stopped soon after the limit, not at the end.
    EXPECT_LE(zeros.bytesTaken(), CaptureReader::JunkLimit + (1 << 16));
    // The zeros hold no line end, so what was read of them is one unfinished line and one problem.
    EXPECT_EQ(recorder.problems.size(), 1u);

    // Junk lines count alike; capture lines between them keep the stream going.
    QByteArray mixed;
    for (int i = 0; i < 40000; ++i)
        mixed += "junk line " + QByteArray::number(i) + '\n' + (i % 1000 == 0 ? ThreeCalls[0] + '\n' : QByteArray());
    Recorder second;
    PipeLikeDevice stream(mixed);
    // The same reader that gave up on the first stream starts anew with this one.
    EXPECT_TRUE(reader.read(stream, second).read);
    EXPECT_EQ(second.calls.size(), 40u);
}

TEST_F(CaptureReading, AFileOnDiskIsReadToItsEndWhateverItHolds)
{
    const QByteArray bytes = QByteArray(3 << 20, '\0') + "\n" + ThreeCalls[0] + "\n";
    const CaptureFileResult r = read(bytes, 1 << 16);
    EXPECT_TRUE(r.read);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"2 21 60 0301234"});
}

// Standard input and any other open device read like a file.
TEST(CaptureStreams, AnOpenDeviceReadsLikeAFile)
{
    Recorder recorder;
    CaptureReader reader;
    PipeLikeDevice in(captureFile(ThreeCalls));
    const CaptureFileResult r = reader.read(in, recorder);
    EXPECT_TRUE(r.read);
    EXPECT_EQ(recorder.calls, ThreeCallsRead);
}

} // namespace
