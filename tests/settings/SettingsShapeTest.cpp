// Whether a settings file read again would lose what the file in use had: a copy cut short
// (still being written, or written to a full disk) keeps the settings in use.

#include "SettingsTestSupport.h"

namespace {

// The file as it is read, with what it holds.
SettingsFileShape shapeOf(const QString &path, bool *loaded = nullptr)
{
    Settings s;
    SettingsFileShape shape;
    const bool ok = LoadSettings(s, path, LoadContext{nullptr, "daverur", {}, nullptr, QLocale::c(), &shape}).ok();
    if (loaded)
        *loaded = ok;
    return shape;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every cut of a file the writer made is found, wherever it falls, up to the last line
// "[End]"; only its final line end may be missing.
TEST(SettingsFileShape, EveryCutOfAWrittenFileBeforeItsEndLineIsTakenAsCutShort)
{
    TempDir dir;
    Settings written;
    WriteSettingsFile(written, dir.file("ordel3.ini"), WriteMode::WithDefaults, SettingsSecrets{}, nullptr,
                      QLocale::c());
    const QByteArray whole = readBytes(dir.file("ordel3.ini"));
    bool loaded = false;
    const SettingsFileShape full = shapeOf(dir.file("ordel3.ini"), &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(full, (SettingsFileShape{8, true}));
    const qsizetype endLineComplete = whole.lastIndexOf("[End]") + 5;

    for (qsizetype cut = 0; cut <= whole.size(); ++cut) {
        writeBytes(dir.file("copy.ini"), whole.left(cut));
        const SettingsFileShape shape = shapeOf(dir.file("copy.ini"), &loaded);
        const bool refused = !loaded || !shape.losesFrom(full).isEmpty();
        EXPECT_EQ(refused, cut < endLineComplete) << "cut after " << cut << " of " << whole.size() << " bytes";
    }
}

struct ShapeCase {
    const char *name;
    QStringList inUse; // the file the settings in use came from
    QStringList next;  // the file read again
    const char *refusal; // part of the reason, or empty when it is taken
};

class ReadAgain : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ReadAgain, IsTakenUnlessItLosesWhatTheFileHad)
{
    TempDir dir;
    writeLines(dir.file("a.ini"), GetParam().inUse);
    writeLines(dir.file("b.ini"), GetParam().next);
    bool loaded = false;
    const SettingsFileShape before = shapeOf(dir.file("a.ini"), &loaded);
    ASSERT_TRUE(loaded);
    const SettingsFileShape after = shapeOf(dir.file("b.ini"), &loaded);
    ASSERT_TRUE(loaded);
    const QString refusal = after.losesFrom(before);
    if (*GetParam().refusal == '\0') {
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    } else {
        EXPECT_TRUE(refusal.contains(QLatin1String(GetParam().refusal))) << refusal.toStdString();
    }
}

const QStringList ThreeDevices = {"[Devices]", "DEVICE-0;=Empfang", "DEVICE-1;=Chef", "DEVICE-2;=Fax"};

INSTANTIATE_TEST_SUITE_P(
    Files, ReadAgain,
    ::testing::Values(
        ShapeCase{"TheSameAgain", ThreeDevices + QStringList{"[End]"}, ThreeDevices + QStringList{"[End]"}, ""},
        ShapeCase{"MoreDevices", ThreeDevices, ThreeDevices + QStringList{"DEVICE-3;=Lager"}, ""},
        // A hand-made file that never had the last line need not get it.
        ShapeCase{"NeverEnded", ThreeDevices, ThreeDevices, ""},
        ShapeCase{"NowEnded", ThreeDevices, ThreeDevices + QStringList{"[End]"}, ""},
        ShapeCase{"AnEmptyDescription", ThreeDevices,
                  {"[Devices]", "DEVICE-0;=", "DEVICE-1;=Chef", "DEVICE-2;=Fax"}, ""},
        ShapeCase{"ADeviceLineFewer", ThreeDevices, ThreeDevices.mid(0, 3),
                  "describes 2 extensions where it described 3"},
        ShapeCase{"ADeviceLineTwice", ThreeDevices,
                  {"[Devices]", "DEVICE-0;=Empfang", "DEVICE-0;=Chef", "DEVICE-2;=Fax"},
                  "describes 2 extensions where it described 3"},
        ShapeCase{"EndLost", ThreeDevices + QStringList{"[End]"}, ThreeDevices + QStringList{"[En"}, "[End]"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
