// Start-up after InitDefaults, as the user is told of it: a missing file, a corrupted one,
// and the names the program may be started under.

#include "SettingsTestSupport.h"

#include "Environment.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the whole start-up against a temporary configuration directory and checks its three results
// together: the returned state, the messages queued for the user and the file left on disk.
// Without a file, the packaged default is put in place and loaded. With an outdated file, the name
// of the executable decides whether the language check complains, whether the captions are set and
// whether the file is rewritten. Refused files and directories must stay as they were.
const QString PackagedDefaultFile = QStringLiteral(DAVERUR_PACKAGED_SETTINGS);

Environment environmentIn(const TempDir &dir, const QString &executableBaseName)
{
    Environment env;
    // Only a path; the directory does not exist yet. Tests that put a file into it create it
    // first, while the first test leaves that to the start-up.
    env.configDir = dir.file("config");
    env.currentDir = dir.file("work");
    env.executableBaseName = executableBaseName;
    return env;
}

TEST(Startup, WithoutFileTellsInGermanCreatesTheFileAndUsesTheDefaults)
{
    TempDir dir;
    const Environment env = environmentIn(dir, "daverur");
    SettingsNotices notices;
    RecordingCaptions captions;
    Settings s;
    s.InitDefaults();

    // The C locale is passed so that the result does not depend on the regional settings of the
    // machine.
    const SettingsStartup startup = LoadSettingsAtStartup(s, env, SettingsSecrets{}, &notices, &captions, QLocale::c());

    EXPECT_TRUE(startup.failure.ok());
    EXPECT_EQ(startup.AppDir, dir.file("work"));
    EXPECT_EQ(startup.SettingsPath, dir.file("config") + "/ordel3.ini");
    ASSERT_EQ(shown(notices).size(), 1u);
    EXPECT_EQ(shown(notices)[0].text, "ordel3.ini wird im Windows Verzeichnis angelegt !");
    EXPECT_EQ(shown(notices)[0].title, "Brelmo");
    EXPECT_EQ(shown(notices)[0].style, MsgStyle::Stop);
    // Compared byte for byte, so line ends and encoding of the created file must match the
    // packaged one too.
    EXPECT_EQ(readBytes(startup.SettingsPath), readBytes(PackagedDefaultFile));
    EXPECT_EQ(s, newFileSettings());
    EXPECT_EQ(captions.capture, "Capture on");
    EXPECT_EQ(captions.sleep, "Sleep");
    EXPECT_EQ(captions.exit, "Exit");
}

TEST(Startup, CorruptedFileIsNotLoaded)
{
    TempDir dir;
    const Environment env = environmentIn(dir, "daverur");
    ASSERT_TRUE(QDir().mkpath(env.configDir));
    // The empty RDELAY is the corrupt line; the valid port before it must not reach the settings.
    writeLines(env.configDir + "/ordel3.ini", {"VERSION=3.02 '95", "PORT=COM3:", "RDELAY="});
    SettingsNotices notices;
    Settings s;
    s.InitDefaults();

    const SettingsStartup startup = LoadSettingsAtStartup(s, env, SettingsSecrets{}, &notices, nullptr);

    EXPECT_FALSE(startup.failure.ok());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(s, Settings{});
}

TEST(Startup, ConfigDirectoryThatIsAFileIsRefusedByName)
{
    TempDir dir;
    Environment env = environmentIn(dir, "daverur");
    // Puts an ordinary file where the configuration directory should be.
    writeLines(env.configDir, {"not a directory"});
    SettingsNotices notices;
    Settings s;

    const SettingsStartup startup = LoadSettingsAtStartup(s, env, SettingsSecrets{}, &notices, nullptr);
    EXPECT_TRUE(startup.environmentFailure.contains("DAVERUR_CONFIG_DIR")) << startup.environmentFailure.toStdString();
    EXPECT_FALSE(startup.failure.ok() && startup.environmentFailure.isEmpty()) << "accepted";
    // The refusal comes before any attempt to create the settings file, so its announcement must
    // not appear.
    EXPECT_TRUE(shown(notices).empty());
}

// An outdated file with a language line, read under each kind of name.
struct NameCase {
    const char *name;
    QString executableBaseName;
    bool languageMessage; // the name check complains
    bool captionsSet;     // the monitor's captions are applied
    bool fileReplaced;    // the outdated file is brought to the current layout
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class ExecutableNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExecutableNames, DecideLanguageCheckAndVersionUpdate)
{
    const NameCase &c = GetParam();
    TempDir dir;
    const Environment env = environmentIn(dir, c.executableBaseName);
    ASSERT_TRUE(QDir().mkpath(env.configDir));
    const QString path = env.configDir + "/ordel3.ini";
    // The old version makes the file a candidate for the update, the language line triggers the
    // name check, and COM3 differs from the default port, which shows that the user's value
    // survives.
    writeLines(path, withDevices({"[Version]", "VERSION=3.01 '94", "LANG=ENGLISH", "PORT=COM3:"}));
    const QByteArray before = readBytes(path);
    SettingsNotices notices;
    RecordingCaptions captions;
    Settings s;
    s.InitDefaults();

    const SettingsStartup startup = LoadSettingsAtStartup(s, env, SettingsSecrets{}, &notices, &captions, QLocale::c());

    ASSERT_TRUE(startup.failure.ok());
    // The order matters: the language message arises while the lines are read, and the update is
    // announced after it.
    std::vector<SystemMessage> expected;
    if (c.languageMessage)
        expected.push_back({"Problem mit Language Select, contact Autor !", "DAVERUR", MsgStyle::Information});
    if (c.fileReplaced) {
        expected.push_back({"Old ordel3.ini Version: 3.01 '94\r\nFile will be automatically updated !\r\n\r\n",
                            "Brelmo3.02 '95", MsgStyle::Exclamation});
    }
    // Must stop on a difference, because the loop indexes both lists by the same counter.
    ASSERT_EQ(shown(notices).size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown(notices)[i].text, expected[i].text);
        EXPECT_EQ(shown(notices)[i].title, expected[i].title);
        EXPECT_EQ(shown(notices)[i].style, expected[i].style);
    }
    EXPECT_EQ(captions.capture, c.captionsSet ? "Capture on" : "untouched");
    EXPECT_EQ(captions.exit, c.captionsSet ? "Exit" : "untouched");
    if (c.fileReplaced) {
        const QStringList lines = readLines(path);
        // Also guards the fixed indexes below, the highest being 27.
        ASSERT_EQ(lines.size(), 63);
        EXPECT_EQ(lines[5], "VERSION=3.02 '95");
        // The rewritten file carries over the user's port instead of the default.
        EXPECT_EQ(lines[8], "PORT=COM3:");
        EXPECT_EQ(lines[27], "LANG=ENGLISH");
    } else {
        // Under the other names the outdated file is still loaded but must not be touched.
        EXPECT_EQ(readBytes(path), before);
    }
    // The values are read alike under every name, even when the language check complains.
    EXPECT_EQ(s.LanguageOffset, 500);
    EXPECT_EQ(s.PortNumber, 3);
}

// The monitor's names, in either case and including the old one, set the captions and leave the
// file alone. Names beginning with auto update the file without a message. The rest, even the
// shortened Dav, get both the language message and the update.
INSTANTIATE_TEST_SUITE_P(
    Names, ExecutableNames,
    ::testing::Values(NameCase{"OwnNameLowerCase", "daverur", false, true, false},
                      NameCase{"OwnNameUpperCase", "DAVERUR", false, true, false},
                      NameCase{"OldMonitorName", "Veda2", false, true, false},
                      NameCase{"Autoloader", "autoload", false, false, true},
                      NameCase{"AutoloaderUpperCase", "AUTO", false, false, true},
                      NameCase{"ConfigurationProgram", "Brelmo", true, false, true},
                      NameCase{"ThreeLetters", "Dav", true, false, true},
                      NameCase{"BeginsWithLine", "Linemon", true, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The stored CR is 13 and 200 - 13 = 187. Writing the password again would put a CR into the new
// line, so the update is refused as a whole.
TEST(Startup, UpdateRefusedForAPasswordIsReportedAsCorruptedAndKeepsTheFile)
{
    TempDir dir;
    const Environment env = environmentIn(dir, "Brelmo");
    ASSERT_TRUE(QDir().mkpath(env.configDir));
    const QString path = env.configDir + "/ordel3.ini";
    // A stored CR inside the line unscrambles to 187, which scrambles back to CR.
    writeLines(path, withDevices({"VERSION=3.01", "ADMIN=a\rb"}));
    const QByteArray before = readBytes(path);
    SettingsNotices notices;
    Settings s;

    const SettingsStartup startup = LoadSettingsAtStartup(s, env, SettingsSecrets{}, &notices, nullptr);

    EXPECT_FALSE(startup.failure.ok());
    // First the announcement of the update, then the reason it was refused.
    ASSERT_EQ(shown(notices).size(), 2u);
    EXPECT_EQ(shown(notices)[0].style, MsgStyle::Exclamation);
    EXPECT_TRUE(shown(notices)[1].text.startsWith("The ADMIN password cannot be stored"));
    EXPECT_EQ(readBytes(path), before);
}

} // namespace
