/*
 * Starts the program through the fixture and checks what startup leaves behind in the window, the
 * serial link, the session, the files on disk and the recorded prompts. A test changes the
 * settings file, device, configuration directory or locale before it calls start(), because
 * startup is what takes them in. A start that succeeds returns true; one that fails returns false,
 * with its messages in prompts.messages and its exit code in prompts.endedWith. The simulated
 * exchange is the other end of the line and tells whether the program has really addressed it.
 */
#include "ProgramFixture.h"

namespace {

using Startup = ProgramFixture;

TEST_F(Startup, SwitchesTheExchangeIntoDiagnosticModeAndShowsTheWindow)
{
    ASSERT_TRUE(start());
    // Waits on the exchange's side for up to 10 s, so this proves that the command arrived and not
    // merely that it was sent.
    EXPECT_TRUE(exchange->waitForDiagMode(true, 10s));
    EXPECT_EQ(lineOnceItHolds(DiagOn), DiagOn);
    EXPECT_TRUE(link().serial().PortOpen());
    EXPECT_EQ(window().windowTitle(), "Doru Doridoz 3.02 '95 (active)");
    EXPECT_EQ(window().frame()->title(), "Ordel Daverur ");
    EXPECT_EQ(window().captureButton()->text(), "Capture on");
    EXPECT_EQ(window().sleepButton()->text(), "Sleep");
    EXPECT_EQ(window().exitButton()->text(), "Exit");
    EXPECT_TRUE(window().captureButton()->isEnabled());
    // No call is under way yet, so all eight rows must be blank and their digit boxes disabled.
    for (int r = 0; r < 8; ++r) {
        EXPECT_TRUE(rowShows(r, 0, "")) << "row " << r;
        EXPECT_FALSE(window().digitBox(r)->isEnabled());
    }
    EXPECT_EQ(monitor().rules().digitByte(), DigitByte::Third);
    EXPECT_FALSE(session().capture().capturing());
    EXPECT_TRUE(session().cycleTimer().isActive());
    EXPECT_EQ(session().cycleTimer().interval(), 200);
    EXPECT_EQ(session().cycleTimer().objectName(), "Daverur_Timer");
    EXPECT_EQ(session().options().linePolicy, MonitorSession::LinePolicy::EndOnFailure);
    EXPECT_EQ(window().focusWidget(), window().exitButton());
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Startup, UsesThePortDelaysAndDescriptionsOfTheSettingsFile)
{
    // The delays are written in tenths: RDELAY=3 is read as 0.3 and WDELAY=2 as 0.2. COM4: gives
    // port number 4, and the number in DEVICE-2 is the index its description is looked up by.
    writeSettings("PORT=COM4:\r\nRDELAY=3\r\nWDELAY=2\r\nLANG=ENGLISH\r\nDEVICE-2;=Fax\r\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(link().params().PortNumber, 4);
    EXPECT_FLOAT_EQ(link().params().ReadDelay, 0.3f);
    EXPECT_FLOAT_EQ(link().params().WriteDelay, 0.2f);
    EXPECT_EQ(link().params().LanguageOffset, 500);
    EXPECT_EQ(session().capture().description(2), "Fax");
    // The device comes from the environment, the port number from the file.
    EXPECT_EQ(link().serial().CommPort(), 4);
}

// A command line and the state it must lead to. The reconnect member has a default, so cases that
// don't ask for it can leave it out.
struct OptionCase {
    const char *name;
    const char *commandLine;
    DigitByte digitByte;
    bool capture;
    bool reconnect = false;
};

class StartupOptions : public ProgramFixture, public ::testing::WithParamInterface<OptionCase> {};

// The options are searched for as text without regard to case, not split into words:
// "-CaPtUrE-oLd" sets both options, and "x-oldy" counts as -old because it contains it.
TEST_P(StartupOptions, AreFoundAnywhereInTheArgumentText)
{
    ASSERT_TRUE(start(QString::fromLatin1(GetParam().commandLine)));
    EXPECT_EQ(monitor().rules().digitByte(), GetParam().digitByte);
    EXPECT_EQ(session().options().linePolicy, GetParam().reconnect ? MonitorSession::LinePolicy::WaitForLine
                                                                   : MonitorSession::LinePolicy::EndOnFailure);
    EXPECT_EQ(session().capture().capturing(), GetParam().capture);
    // Checked in both directions: a start without -capture must not leave a log file in the
    // working directory.
    EXPECT_EQ(QFile::exists(cwd.file("15-12-26.log")), GetParam().capture);
}

// The name of a case becomes part of its test's name, so it must be unique here and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartupOptions,
    ::testing::Values(OptionCase{"None", "", DigitByte::Third, false},
                      OptionCase{"Old", "-old", DigitByte::Second, false},
                      OptionCase{"OldInCapitals", "-OLD", DigitByte::Second, false},
                      OptionCase{"Capture", "-capture", DigitByte::Third, true},
                      OptionCase{"BothEitherOrder", "-old -capture", DigitByte::Second, true},
                      OptionCase{"RunTogetherMixedCase", "-CaPtUrE-oLd", DigitByte::Second, true},
                      OptionCase{"InsideOtherText", "x-oldy", DigitByte::Second, false},
                      OptionCase{"OtherTextIgnored", "--verbose please", DigitByte::Third, false},
                      OptionCase{"Reconnect", "-capture -Reconnect", DigitByte::Third, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Startup, CaptureFromTheCommandLineBeginsTodaysFile)
{
    ASSERT_TRUE(start("-capture"));
    EXPECT_EQ(window().captureButton()->text(), "End Cap");
    // The file name has twelve characters, so it gets the two dots in front although none of it is
    // cut off.
    EXPECT_EQ(window().frame()->title(), "Doru Doridoz (Capture: ..15-12-26.log)");
    // The file name puts the day first (15-12-26), while the time in the Begin line puts the month
    // first (12-15-2026).
    EXPECT_EQ(captureLines("15-12-26.log"),
              QStringList({" ", "==== Begin  15-12-26.log (12-15-2026/09:30:00)", " "}));
}

TEST_F(Startup, AMissingDeviceShowsTheFailureAndEnds)
{
    // Nothing creates this file, so opening the device fails with the system's own error text,
    // which is the first of the two messages.
    env.serialDevice = config.file("ttyGone");
    EXPECT_FALSE(start());
    // Must stop the test on a wrong count, since the lines below index both messages.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].text, "No such file or directory");
    EXPECT_EQ(prompts.messages[0].title, "DAVERUR");
    EXPECT_EQ(prompts.messages[1].style, 16);
    EXPECT_TRUE(prompts.messages[1].text.contains("DAVERUR_SERIAL_DEVICE"));
    EXPECT_EQ(prompts.endedWith, 1);
}

} // namespace

namespace {

TEST_F(Startup, AnEmptyConfigurationDirectoryGetsTheDefaultFile)
{
    // The fixture holds the charge as 0.0: pinned here, whatever the machine's locale.
    env.locale = QLocale::c();
    // With the fixture's settings file removed and a directory several levels deep that doesn't
    // exist, startup has to create the path as well as the file.
    QFile::remove(config.file("ordel3.ini"));
    env.configDir = config.file("not/yet/there");
    ASSERT_TRUE(start());
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages[0].text, "ordel3.ini wird im Windows Verzeichnis angelegt !");
    EXPECT_EQ(prompts.messages[0].title, "Brelmo");
    EXPECT_EQ(prompts.messages[0].style, 16);
    // The packaged file is the reference: the created one must match it byte for byte, line ends
    // included, so a change to the built-in defaults needs the same change there.
    QFile fixture(QStringLiteral(DAVERUR_SOURCE_DIR "/packaging/ordel3.ini"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QFile created(env.configDir + "/ordel3.ini");
    ASSERT_TRUE(created.open(QIODevice::ReadOnly));
    EXPECT_EQ(created.readAll(), fixture.readAll());
    // The defaults are in use: the exchange was switched as usual.
    EXPECT_TRUE(exchange->waitForDiagMode(true, 10s));
    EXPECT_FLOAT_EQ(link().params().WriteDelay, 0.1f);
}

TEST_F(Startup, ACorruptedSettingsFileEndsWithoutAddressingTheExchange)
{
    // The key is present but has no value. This must be refused and not replaced by a default.
    writeSettings("RDELAY=\r\n");
    EXPECT_FALSE(start());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "ordel3.ini seems to be corrupted !\n\rPlease remove the file and restart...");
    EXPECT_EQ(prompts.messages[0].title, "Fatal Error");
    EXPECT_EQ(prompts.endedWith, 1);
    // Gives stray bytes time to arrive; without the pause the check below could pass before the
    // exchange had received them.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(exchange->receivedBytes().empty());
    EXPECT_FALSE(link().serial().PortOpen());
    EXPECT_EQ(link().state(), SerialLink::State::Closed);
}

} // namespace
