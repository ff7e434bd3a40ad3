// What the user is told for each value the core reports: the words, the title and the box.

#include "QtPrinters.h"
#include "SystemMessages.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row of the table, checked by its own test. The name becomes the last part of the test's
// name, so it has to be unique among the rows and, as GoogleTest asks, hold only letters, digits
// and underscores.
struct MessageCase {
    const char *name;
    // Builds the message only when called from the test body. The table itself is evaluated while
    // GoogleTest registers the tests, so a plain SystemMessage here would be built before any test
    // runs and a failure in it could not be laid to its row.
    std::function<SystemMessage()> make;
    // Text and title are narrow literals taken as UTF-8, so a row may also hold characters beyond
    // ASCII.
    const char *text;
    const char *title;
    // Compared as the bare number the message carries; a row changes only together with the value
    // the message function sets.
    int style;
};

// Needs no set-up of its own: a row brings everything the test uses, so rows can be added, moved
// or run singly.
class Told : public ::testing::TestWithParam<MessageCase> {};

// Runs once for each row and compares the whole message exactly, so a changed blank, full stop or
// line break in a text fails its row.
TEST_P(Told, InTheSystemsOwnWords)
{
    // The message is made once, so the three checks below look at the same object.
    const SystemMessage m = GetParam().make();
    // EXPECT and not ASSERT: when a text differs, the title and the style are still compared and
    // one run shows all that changed.
    EXPECT_EQ(m.text, QString::fromUtf8(GetParam().text));
    EXPECT_EQ(m.title, QString::fromUtf8(GetParam().title));
    EXPECT_EQ(m.style, GetParam().style);
}

// Shortens the rows that start from a notice. What a row leaves out becomes an empty detail and
// language 0, and for FileCreated language 0 expects the German text while 500 expects the English
// one. The detail is what the text quotes: the old version for FileUpdated, the password's name
// for PasswordNotStorable.
SettingsNotice notice(SettingsNotice::Kind kind, const QString &detail = {}, qint16 language = 0)
{
    // Filled by position, so the order kind, detail, language has to match the order of the
    // members in SettingsNotice.
    return {kind, detail, language};
}

using K = SettingsNotice::Kind;

// Line breaks are part of what is compared, and they are not uniform: settingsCorrupted expects
// \n\r where the other texts with a break have \r\n. Some rows come in pairs that differ in one
// argument to pin a choice: captureWritesRecovered with 0 dropped lines ends after "in it.", with
// 3 it adds the sentence that counts them; communicationFailed with 0 is German, with 500 or 1500
// English. A new branch in a message function needs a row of its own here, since nothing else in
// this table would reach it.
INSTANTIATE_TEST_SUITE_P(
    Values, Told,
    ::testing::Values(
        MessageCase{"FileCreatedGerman", [] { return SystemMessages::settingsNotice(notice(K::FileCreated)); },
                    "ordel3.ini wird im Windows Verzeichnis angelegt !", "Brelmo", 16},
        MessageCase{"FileCreatedEnglish",
                    [] { return SystemMessages::settingsNotice(notice(K::FileCreated, {}, 500)); },
                    "ordel3.ini will be created in your Windows directory !", "Brelmo", 16},
        MessageCase{"FileUpdated", [] { return SystemMessages::settingsNotice(notice(K::FileUpdated, "3.01 '94")); },
                    "Old ordel3.ini Version: 3.01 '94\r\nFile will be automatically updated !\r\n\r\n",
                    "Brelmo3.02 '95", 48},
        MessageCase{"LanguageNameRejected",
                    [] { return SystemMessages::settingsNotice(notice(K::LanguageNameRejected)); },
                    "Problem mit Language Select, contact Autor !", "DAVERUR", 64},
        MessageCase{"PasswordNotStorable",
                    [] { return SystemMessages::settingsNotice(notice(K::PasswordNotStorable, "DIAGNOSE")); },
                    "The DIAGNOSE password cannot be stored in ordel3.ini: its scrambled form would contain a line "
                    "break. The settings file was not written.",
                    "DAVERUR", 16},
        MessageCase{"SettingsCorrupted", [] { return SystemMessages::settingsCorrupted(); },
                    "ordel3.ini seems to be corrupted !\n\rPlease remove the file and restart...", "Fatal Error", 16},
        MessageCase{"CryptFailed", [] { return SystemMessages::scramblingFailed("PW_Crypt"); }, "PW_Crypt", "DAVERUR",
                    1},
        MessageCase{"DecryptFailed", [] { return SystemMessages::scramblingFailed("PW_decrypt"); }, "PW_decrypt",
                    "DAVERUR", 0},
        MessageCase{"PortOpenFailed", [] { return SystemMessages::portOpenFailed("No such file or directory"); },
                    "No such file or directory", "DAVERUR", 0},
        MessageCase{"CommunicationFailedGerman",
                    [] { return SystemMessages::communicationFailed("ReadCommPort", 0); },
                    "Ein Feher ist in folgendem Modul aufgetreten: ReadCommPort\r\n"
                    "Soll ein dump zu Auswertung geschrieben werden (serial.dmp) ?",
                    "Brelmo", 32},
        MessageCase{"CommunicationFailedEnglish",
                    [] { return SystemMessages::communicationFailed("ordel2pc", 500); },
                    "An Error occured in Modul :ordel2pc\r\n"
                    "Do you want to write a dump (serial.dmp) for further analyses ?",
                    "Brelmo", 32},
        // No rows of its own: told in English rather than failing the monitor.
        MessageCase{"CommunicationFailedOtherLanguage",
                    [] { return SystemMessages::communicationFailed("ReadCommPort", 1500); },
                    "An Error occured in Modul :ReadCommPort\r\n"
                    "Do you want to write a dump (serial.dmp) for further analyses ?",
                    "Brelmo", 32},
        MessageCase{"MonitorFailed", [] { return SystemMessages::monitorFailed(); },
                    "Error occured in Timer Module !\r\nDaverur abort...Sorry..", "Fatal !", 44},
        MessageCase{"CaptureCannotOpen", [] { return SystemMessages::captureCannotOpen(); },
                    "Cannot open write for writing !", "Brelmo", 16},
        MessageCase{"CaptureWriteTrouble",
                    [] { return SystemMessages::captureWriteTrouble("/srv/calls/15-12-26.log", "No space left", 100); },
                    "Cannot write the capture file /srv/calls/15-12-26.log: No space left.\r\nMonitoring goes on. The "
                    "call lines are kept in memory (up to 100) and written as soon as the file takes them again: "
                    "free space on the disk that holds /srv/calls, or raise the quota or file size limit.",
                    "DAVERUR", 48},
        MessageCase{"CaptureRecovered",
                    [] { return SystemMessages::captureWritesRecovered("/srv/calls/15-12-26.log", 0); },
                    "The capture file /srv/calls/15-12-26.log is written again; the kept call lines are in it.",
                    "DAVERUR", 48},
        MessageCase{"CaptureRecoveredAfterDropping",
                    [] { return SystemMessages::captureWritesRecovered("/srv/calls/15-12-26.log", 3); },
                    "The capture file /srv/calls/15-12-26.log is written again; the kept call lines are in it. 3 of "
                    "the oldest lines could not be kept.",
                    "DAVERUR", 48},
        MessageCase{"CaptureLinesLost", [] { return SystemMessages::captureLinesLost(2, "/srv/calls/a.log"); },
                    "2 call lines could not be written to /srv/calls/a.log and are lost.", "DAVERUR", 48},
        MessageCase{"CaptureFileVanished", [] { return SystemMessages::captureFileVanished("/srv/calls/a.log"); },
                    "The capture file /srv/calls/a.log was removed or renamed while it was written. A new file of "
                    "that name is begun; no call line is lost.",
                    "DAVERUR", 48},
        MessageCase{"WaitingForLine",
                    [] { return SystemMessages::waitingForLine("/dev/ttyUSB0", "/dev/ttyUSB0 is held by daverurd (pid 7)"); },
                    "Daverur waits for the line /dev/ttyUSB0: /dev/ttyUSB0 is held by daverurd (pid 7).\r\nIt tries "
                    "again every few seconds and goes on by itself once the line is there.",
                    "DAVERUR", 64},
        MessageCase{"AnythingElse", [] { return SystemMessages::failure("Port already open"); }, "Port already open",
                    "DAVERUR", 16}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
