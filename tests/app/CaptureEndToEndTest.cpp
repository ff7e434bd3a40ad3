/*
 * Runs the whole program under a clock the test sets, feeds it frames from a simulated exchange
 * and compares the capture files it leaves, byte for byte where it matters. A test sets the clock
 * first, starts the program, plays the events of a call, waits until the monitor's row shows their
 * effect, and then reads the file. The clock, the exchange, the prompts and the working directory
 * come from the fixture and are shared by helpers and tests. Since the program takes events in on
 * its own cycle, a step must be waited for before the clock moves on, or the times in the file
 * would be wrong.
 */
#include "ProgramFixture.h"

namespace {

namespace fr = ordelsim::frames;

// Two days in a row, so that moving from one to the other crosses midnight. The expected lines
// spell these dates out by hand in three forms (15-12-26 in file names, 15.12.26 in call lines,
// 12-15-2026 in Begin and End lines), so a change here means changing those texts too. A day above
// 12 also shows up any mix-up of day and month.
const QDate Day1(2026, 12, 15);
const QDate Day2(2026, 12, 16);

// Helpers for playing calls at chosen times. Their ASSERTs leave the helper alone, not the test
// that called it, so after a failed wait the test runs on and may report further failures; the
// first one is the one to look at.
class CaptureEndToEnd : public ProgramFixture {
protected:
    // Sets the clock before the start, because a capture begun by -capture stamps its Begin line
    // with that time. It then waits for diagnostic mode, so that events are played to an exchange
    // the program has already switched over.
    void startAt(const QTime &time, const QString &commandLine)
    {
        clock.set(QDateTime(Day1, time));
        ASSERT_TRUE(start(commandLine));
        ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
    }

    // Plays events at the given time and waits until the monitor has taken them in.
    void at(const QDateTime &when, std::initializer_list<ordelsim::Bytes> events,
            const std::function<bool()> &done)
    {
        // The clock moves before the events are sent, so whatever time the monitor takes for them
        // is this one. The condition must be something these events change; one that already holds
        // would return at once and let the next step move the clock too early.
        clock.set(when);
        play(events);
        ASSERT_TRUE(waitFor(done));
    }

    static QDateTime day1(int h, int m, int s) { return QDateTime(Day1, QTime(h, m, s)); }

    // Plays a full call and returns once the row's digits are cleared, which the tests take as the
    // sign that the call is over and its line can be read. Digit frames count sources from two
    // lower than attach and release frames do, hence source - 2: a call with source 3 is attached
    // as 3 and dials as 1.
    void callOnRow(int row, int source, const QString &digits, const QDateTime &from, const QDateTime &to)
    {
        // Lifting is waited for by itself, then the digits are sent with the clock still at the
        // start time.
        at(from, {fr::attach(source, row), fr::hook(row, 1)}, [&] { return monitor().row(row).hook == Hook::OffHook; });
        for (QChar d : digits)
            play({fr::digit(source - 2, d.digitValue(), false)});
        // The full number must have arrived before the clock jumps to the end of the call; a digit
        // taken in later would be dated with the hang-up.
        ASSERT_TRUE(waitFor([&] { return monitor().row(row).digits == digits; }));
        at(to, {fr::hook(row, 0), fr::release(source, row)}, [&] { return monitor().row(row).digits.isEmpty(); });
    }

    // Fits a capture into the day's file that begins at exactly 09:00:00 on the first day. Tests
    // that begin at another time or into another file write out their own heading.
    const QStringList begin1 = {" ", "==== Begin  15-12-26.log (12-15-2026/09:00:00)", " "};
};

// The duration is hang-up less start: 10:32:05 - 09:30:00 = 01:02:05. The number in front is the
// row plus 21, so row 2 gives 23. The description is padded to 16 characters and the digits to 17,
// and the trailing blanks are part of what is compared.
TEST_F(CaptureEndToEnd, AWholeCallGivesItsLine)
{
    startAt(QTime(9, 0, 0), "-capture");
    callOnRow(2, 3, "0301234", day1(9, 30, 0), day1(10, 32, 5));
    EXPECT_EQ(captureLines("15-12-26.log"),
              begin1 + QStringList{"23  Fax             15.12.26  09:30:00  01:02:05  0301234          "});
}

// Reads raw bytes instead of split lines, so that the single byte FC for the u-umlaut and the
// closing CR LF are checked as they stand in the file.
TEST_F(CaptureEndToEnd, ADescriptionArrivesByteForByte)
{
    startAt(QTime(9, 0, 0), "-capture");
    callOnRow(4, 2, "21", day1(9, 1, 0), day1(9, 1, 59));
    EXPECT_TRUE(cwd.read("15-12-26.log").endsWith("25  B\xfcro 4          15.12.26  09:01:00  00:00:59  21               \r\n"));
}

// Digits from a source whose attachment was not seen belong to no extension: row 0 lifts
// and hangs up with nothing dialled, and no call line is made up for it.
TEST_F(CaptureEndToEnd, DigitsFromASourceNoExtensionIsAttachedToMakeNoLine)
{
    startAt(QTime(9, 0, 0), "-capture");
    // Digit source 1 is attach source 3, which no row holds yet.
    at(day1(9, 10, 0), {fr::hook(0, 1), fr::digit(1, 5, false), fr::digit(1, 6, false)},
       [&] { return monitor().row(0).hook == Hook::OffHook; });
    at(day1(9, 12, 0), {fr::hook(0, 0)}, [&] { return monitor().row(0).hook == Hook::OnHook; });
    // This call attaches that very source. Its line must read 42, not 5642: the earlier digits are
    // not saved up for the extension that gets the source later.
    callOnRow(2, 3, "42", day1(9, 20, 0), day1(9, 21, 0));
    EXPECT_EQ(captureLines("15-12-26.log"),
              begin1 + QStringList{"23  Fax             15.12.26  09:20:00  00:01:00  42               "});
    EXPECT_TRUE(monitor().row(0).digits.isEmpty());
    // Told once in the dump, the second digit only counted.
    QFile dump(cwd.file("serial.dmp"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll().count("SKIPPED: digit from source 1, which no extension is attached to"), 1);
}

// The source is attached once and never released, so the second call brings no attach of its own.
// Its line then counts from the first attach, not from its own lifting at 10:00: 10:05:00 -
// 09:30:00 = 00:35:00.
TEST_F(CaptureEndToEnd, ACallWithoutItsOwnStartRunsFromTheEarlierOne)
{
    startAt(QTime(9, 0, 0), "-capture");
    at(day1(9, 30, 0), {fr::attach(2, 3), fr::hook(3, 1), fr::digit(0, 1, false)},
       [&] { return monitor().row(3).digits == "1"; });
    at(day1(9, 31, 0), {fr::hook(3, 0)}, [&] { return monitor().row(3).digits.isEmpty(); });
    at(day1(10, 0, 0), {fr::hook(3, 1), fr::digit(0, 2, false)}, [&] { return monitor().row(3).digits == "2"; });
    at(day1(10, 5, 0), {fr::hook(3, 0)}, [&] { return monitor().row(3).digits.isEmpty(); });
    const QStringList lines = captureLines("15-12-26.log");
    // Three heading lines and two calls; asserted, since the lines below are taken by index.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], "24  Lager           15.12.26  09:30:00  00:01:00  1                ");
    EXPECT_EQ(lines[4], "24  Lager           15.12.26  09:30:00  00:35:00  2                ");
}

// The directory must hold no file of any kind, so the dump that a capturing run writes is ruled
// out as well.
TEST_F(CaptureEndToEnd, CaptureOffWritesNothing)
{
    startAt(QTime(9, 0, 0), QString());
    callOnRow(2, 3, "42", day1(9, 30, 0), day1(9, 31, 0));
    EXPECT_TRUE(QDir(cwd.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(CaptureEndToEnd, ADaysFileIsAppendedTo)
{
    {
        // The inner block closes the file, and so flushes it, before the program opens the same
        // one.
        QFile f(cwd.file("15-12-26.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier call\r\n");
    }
    startAt(QTime(9, 0, 0), "-capture");
    EXPECT_EQ(captureLines("15-12-26.log"), QStringList{"earlier call"} + begin1);
}

TEST_F(CaptureEndToEnd, MidnightEndsTheOldFileAndBeginsTheNewOne)
{
    startAt(QTime(23, 59, 0), "-capture");
    // No event is played: the program's own cycle has to notice the new date. The old file's End
    // line carries the new day's time, and the same moment begins the new file.
    clock.set(QDateTime(Day2, QTime(0, 0, 1)));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(cwd.file("16-12-26.log")); }));
    EXPECT_EQ(captureLines("15-12-26.log"),
              QStringList({" ", "==== Begin  15-12-26.log (12-15-2026/23:59:00)", " ", " ",
                           "==== End  15-12-26.log (12-16-2026/00:00:01)"}));
    EXPECT_EQ(captureLines("16-12-26.log"),
              QStringList({" ", "==== Begin  16-12-26.log (12-16-2026/00:00:01)", " "}));
    EXPECT_EQ(window().frame()->title(), "Doru Doridoz (Capture: ..16-12-26.log)");
}

// The line goes into the file open at the hang-up, the new day's, but shows the date and time of
// the start. Its duration runs over midnight: ten seconds before and twenty after make 00:00:30.
TEST_F(CaptureEndToEnd, ACallAcrossMidnightIsDatedByItsStart)
{
    startAt(QTime(23, 50, 0), "-capture");
    callOnRow(5, 4, "112", day1(23, 59, 50), QDateTime(Day2, QTime(0, 0, 20)));
    const QStringList lines = captureLines("16-12-26.log");
    ASSERT_FALSE(lines.isEmpty()) << "the new day's file is missing or empty";
    EXPECT_EQ(lines.last(), "26  Buero 5         15.12.26  23:59:50  00:00:30  112              ");
}

TEST_F(CaptureEndToEnd, TheButtonStartsWithTheDialogAndStops)
{
    startAt(QTime(9, 0, 0), QString());
    prompts.dialogAnswer = cwd.file("calls.cap");
    QTest::mouseClick(window().captureButton(), Qt::LeftButton);
    ASSERT_EQ(prompts.dialogCalls.size(), 1u);
    EXPECT_EQ(prompts.dialogCalls[0].presetName, "15-12-26.log");
    EXPECT_EQ(prompts.dialogCalls[0].filters, QStringList({"Captures (*.cap)", "All Files (*)"}));
    EXPECT_EQ(prompts.dialogCalls[0].filterIndex, 1);
    EXPECT_EQ(window().captureButton()->text(), "End Cap");
    // Title, Begin and End lines show the last 12 characters of the path. A day's name such as
    // 15-12-26.log is exactly that long; calls.cap has 9, so the slash and two characters of the
    // directory come along.
    EXPECT_EQ(window().frame()->title(), "Doru Doridoz (Capture: .." + cwd.file("calls.cap").right(12) + ")");

    clock.set(day1(9, 5, 0));
    QTest::mouseClick(window().captureButton(), Qt::LeftButton);
    EXPECT_EQ(window().captureButton()->text(), "Capture");
    EXPECT_EQ(window().frame()->title(), "Doru Doridoz");
    EXPECT_FALSE(session().capture().capturing());
    const QString tail = cwd.file("calls.cap").right(12);
    EXPECT_EQ(captureLines("calls.cap"), QStringList({" ", "==== Begin  " + tail + " (12-15-2026/09:00:00)", " ", " ",
                                                      "==== End  " + tail + " (12-15-2026/09:05:00)"}));
}

// The chosen name is not carried into the next day: at the date change the file gets its End line
// and capture goes on under the new day's own name.
TEST_F(CaptureEndToEnd, AChosenFileIsKeptUntilTheDateChanges)
{
    startAt(QTime(23, 0, 0), QString());
    prompts.dialogAnswer = cwd.file("calls.cap");
    QTest::mouseClick(window().captureButton(), Qt::LeftButton);
    callOnRow(1, 2, "7", day1(23, 10, 0), day1(23, 11, 0));
    // Three heading lines and the call.
    EXPECT_EQ(captureLines("calls.cap").size(), 4);
    EXPECT_FALSE(QFile::exists(cwd.file("15-12-26.log")));

    clock.set(QDateTime(Day2, QTime(0, 0, 5)));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(cwd.file("16-12-26.log")); }));
    EXPECT_TRUE(captureLines("calls.cap").last().startsWith("==== End  "));
    EXPECT_EQ(captureLines("16-12-26.log").size(), 3);
}

// With no dialogAnswer set the dialog counts as cancelled, which still starts a capture, unlike
// the dialog that fails in the next test.
TEST_F(CaptureEndToEnd, CancellingTheDialogCapturesIntoTodaysFile)
{
    startAt(QTime(9, 0, 0), QString());
    QTest::mouseClick(window().captureButton(), Qt::LeftButton);
    EXPECT_TRUE(session().capture().capturing());
    EXPECT_EQ(captureLines("15-12-26.log"), begin1);
}

TEST_F(CaptureEndToEnd, AFailingDialogChangesNothing)
{
    startAt(QTime(9, 0, 0), QString());
    prompts.dialogFails = true;
    QTest::mouseClick(window().captureButton(), Qt::LeftButton);
    EXPECT_FALSE(session().capture().capturing());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(window().captureButton()->text(), "Capture on");
}

// A failure from the button costs the capture but not the program: one message, and the monitor
// runs on. At the start the same trouble ends it, as the next test shows.
TEST_F(CaptureEndToEnd, AFileThatCannotBeOpenedFromTheButtonIsReported)
{
    startAt(QTime(9, 0, 0), QString());
    prompts.dialogAnswer = cwd.file("no/such/dir/calls.cap");
    QTest::mouseClick(window().captureButton(), Qt::LeftButton);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Cannot open write for writing !");
    EXPECT_EQ(prompts.messages[0].title, "Brelmo");
    EXPECT_EQ(prompts.messages[0].style, 16);
    EXPECT_FALSE(session().capture().capturing());
    // The window does not claim a capture that is not happening.
    EXPECT_EQ(window().captureButton()->text(), "Capture on");
    EXPECT_EQ(window().frame()->title(), "Ordel Daverur ");
    EXPECT_FALSE(prompts.endedWith.has_value());
}

TEST_F(CaptureEndToEnd, ADaysFileThatCannotBeOpenedAtStartEndsTheProgram)
{
    // A directory of that name makes opening the file for writing fail for any user, root
    // included, where taking away permissions would not.
    ASSERT_TRUE(QDir(cwd.path()).mkdir("15-12-26.log"));
    clock.set(day1(9, 0, 0));
    EXPECT_FALSE(start("-capture"));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_TRUE(prompts.messages.back().text.contains("15-12-26.log"));
    EXPECT_EQ(prompts.endedWith, 1);
}

// A file that cannot be made costs no call: the lines wait in memory, the trouble is told
// once without stopping the monitor, and the lines follow as soon as the file can be made.
TEST_F(CaptureEndToEnd, ANewDaysFileThatCannotBeOpenedKeepsItsLinesUntilItCan)
{
    startAt(QTime(23, 59, 0), "-capture");
    ASSERT_TRUE(QDir(cwd.path()).mkdir("16-12-26.log"));
    clock.set(QDateTime(Day2, QTime(0, 0, 1)));
    ASSERT_TRUE(waitFor([&] { return !prompts.notices.empty(); }));
    EXPECT_TRUE(prompts.notices[0].text.startsWith("Cannot write the capture file "));
    EXPECT_TRUE(prompts.notices[0].text.contains("free space on the disk"));
    EXPECT_EQ(captureLines("15-12-26.log").last(), "==== End  15-12-26.log (12-16-2026/00:00:01)");

    callOnRow(1, 2, "55", QDateTime(Day2, QTime(0, 1, 0)), QDateTime(Day2, QTime(0, 1, 30)));
    // The three heading lines of the new file wait too, ahead of the call line.
    EXPECT_EQ(session().capture().keptLines(), 4);
    EXPECT_FALSE(prompts.endedWith.has_value());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_TRUE(exchange->inDiagMode());

    // Clearing the way is enough; no click or restart is needed. The Begin line still shows
    // 00:00:01, when the day's capture began, not when it could be written.
    ASSERT_TRUE(QDir(cwd.path()).rmdir("16-12-26.log"));
    ASSERT_TRUE(waitFor([&] { return session().capture().keptLines() == 0; }));
    EXPECT_EQ(captureLines("16-12-26.log"),
              QStringList({" ", "==== Begin  16-12-26.log (12-16-2026/00:00:01)", " ",
                           "22  Chef            16.12.26  00:01:00  00:00:30  55               "}));
    ASSERT_EQ(prompts.notices.size(), 2u) << "told once, and once more when it is over";
    EXPECT_TRUE(prompts.notices[1].text.contains("is written again"));
}

// The device goes away a moment after the hang-up, before the next tick: the call that
// had just ended is in the file, ahead of the error End line.
TEST_F(CaptureEndToEnd, ADeviceThatVanishesRightAfterAHangUpKeepsThatCall)
{
    startAt(QTime(9, 0, 0), "-capture");
    callOnRow(2, 3, "0301", day1(9, 30, 0), day1(9, 31, 0));
    at(day1(9, 40, 0), {fr::attach(2, 3), fr::hook(3, 1), fr::digit(0, 7, false)},
       [&] { return monitor().row(3).digits == "7"; });
    // With the cycle stopped no tick can apply the hang-up before the device is gone; the ticks
    // further down are run by hand.
    session().stopCycle();
    // Set before the hang-up is played, so the call's end and the error line both fall on
    // 09:45:00, which gives the call its 00:05:00.
    clock.set(day1(9, 45, 0));
    play({fr::hook(3, 0)});
    ASSERT_TRUE(exchange->waitUntilSent(5s));
    // The event loop runs, as it does between ticks, and fetches the message at once; then
    // the line is gone.
    ASSERT_TRUE(waitFor([&] { return link().serial().fetchedCount() >= 8; }));
    // Destroying the exchange takes the device away, with the hang-up fetched but not yet applied
    // by a tick.
    exchange.reset();
    session().tick();
    session().tick();
    ASSERT_TRUE(waitFor([&] { return prompts.endedWith.has_value(); }));
    EXPECT_EQ(captureLines("15-12-26.log"),
              begin1 + QStringList({"23  Fax             15.12.26  09:30:00  00:01:00  0301             ",
                                    "24  Lager           15.12.26  09:40:00  00:05:00  7                ", " ",
                                    "==== End (ERROR) 15-12-26.log (12-15-2026/09:45:00)"}));
}

TEST_F(CaptureEndToEnd, TheErrorPathEndsTheFileWithAnErrorLine)
{
    startAt(QTime(9, 0, 0), "-capture");
    clock.set(day1(9, 1, 0));
    exchange.reset();
    ASSERT_TRUE(waitFor([&] { return prompts.endedWith.has_value(); }));
    EXPECT_EQ(captureLines("15-12-26.log"),
              begin1 + QStringList({" ", "==== End (ERROR) 15-12-26.log (12-15-2026/09:01:00)"}));
}

// Leaving by the button adds nothing to the file, neither the blank line nor an End line, unlike a
// stop by the capture button or a lost line.
TEST_F(CaptureEndToEnd, ExitClosesTheFileWithoutAnEndLine)
{
    startAt(QTime(9, 0, 0), "-capture");
    clickAndSettle(window().exitButton());
    EXPECT_EQ(captureLines("15-12-26.log"), begin1);
}

TEST_F(CaptureEndToEnd, SleepKeepsTheFileAndCaptureGoesOnAfterwards)
{
    startAt(QTime(9, 0, 0), "-capture");
    clickAndSettle(window().sleepButton());
    // The second click wakes the program again. Neither click leaves a mark in the file, so the
    // call follows straight after the heading.
    clickAndSettle(window().sleepButton());
    callOnRow(6, 2, "9", day1(9, 20, 0), day1(9, 20, 9));
    EXPECT_EQ(captureLines("15-12-26.log"),
              begin1 + QStringList{"27  Werkstatt       15.12.26  09:20:00  00:00:09  9                "});
}

} // namespace
