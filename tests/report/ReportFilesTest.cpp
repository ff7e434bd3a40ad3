// The files daverur-report writes and reads, as a user on a real system meets them: a
// target that keeps its owner and permissions, one that must be written in place, a
// disk that fills up in the middle of a write, names that are not UTF-8. Each runs the
// real program; the files are checked by their bytes, inodes and owners.

#include "FileAccess.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct stat statusOf(const QString &path)
{
    struct stat status {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

QByteArray bytesOf(const std::string &path)
{
    QFile file;
    QString why;
    if (!openForReading(file, fileNameOfBytes(QByteArray::fromStdString(path)), &why))
        return {};
    return file.readAll();
}

void changeOwner(const QString &path, uid_t uid, gid_t gid)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0) << path.toStdString();
}

void changeMode(const QString &path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// The directory the files sit in, open to the account the program may run as.
class WrittenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        changeMode(dir.path(), 0755);
        writeFile(dir.file("15-12-26.log"), OneCall);
        changeMode(dir.file("15-12-26.log"), 0644);
    }

    TempDir dir;
};

struct ReplacedCase {
    const char *name;
    mode_t mode;
    bool ownedByNobody; // as root only: another owner and group than the program's
};

class ReplacedOutput : public WrittenFiles, public ::testing::WithParamInterface<ReplacedCase> {};

// Replaced whole, as the man page promises, and still the file it was: its owner, group
// and permissions, also when the file is read-only or someone else's.
TEST_P(ReplacedOutput, KeepsOwnerGroupAndPermissions)
{
    const ReplacedCase &c = GetParam();
    if (c.ownedByNobody && !isRoot())
        GTEST_SKIP() << "only root can give a file to another owner";
    const QString target = dir.file("totals.txt");
    writeFile(target, "last week's totals\n");
    const Nobody nobody;
    if (c.ownedByNobody)
        changeOwner(target, nobody.uid, nobody.gid);
    changeMode(target, c.mode);
    const struct stat before = statusOf(target);

    const ReportOutcome r = runProgram({"-o", target, dir.file("15-12-26.log")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(dir.read("totals.txt"), QByteArray(OneCallTable));
    const struct stat after = statusOf(target);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not replaced";
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"15-12-26.log", "totals.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Targets, ReplacedOutput,
                         ::testing::Values(ReplacedCase{"Private", 0600, false},
                                           ReplacedCase{"GroupReadable", 0640, false},
                                           ReplacedCase{"ReadOnlyOfAnotherOwner", 0444, true},
                                           ReplacedCase{"GroupWritableOfAnotherOwner", 0664, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct InPlaceCase {
    const char *name;
    bool needsRoot;
    bool asNobody; // run as nobody when the test runs as root
    // Makes DIR/out/totals.txt (with old contents) so that it cannot be replaced; says how
    // the program is to run.
    std::function<std::function<void()>(const QString &dir)> setUp;
};

class InPlaceOutput : public WrittenFiles, public ::testing::WithParamInterface<InPlaceCase> {
protected:
    void TearDown() override
    {
        // Back to what the scratch directory's removal needs.
        ::chmod(QFile::encodeName(dir.file("out")).constData(), 0755);
    }
};

// Where a file cannot be replaced it is written as the shell's > writes it: the same
// file, emptied and written, with its links, owner and permissions. A run that writes
// nothing leaves it as it was.
TEST_P(InPlaceOutput, IsWrittenIntoAsTheShellWould)
{
    const InPlaceCase &c = GetParam();
    if (c.needsRoot && !isRoot())
        GTEST_SKIP() << "only root can give a file to another owner";
    if (c.asNobody && isRoot() && !Nobody::canRunTheProgram())
        GTEST_SKIP() << "nobody cannot reach " << DAVERUR_REPORT_BIN;
    QDir(dir.path()).mkdir("out");
    const QString target = dir.file("out/totals.txt");
    const QByteArray old = "last week's totals, longer than this week's table, so that a write without emptying "
                           "the file first leaves its tail behind. " + QByteArray(600, '.') + "\n";
    writeFile(target, old);
    writeFile(dir.file("empty.log"), "");
    changeMode(dir.file("empty.log"), 0644);
    const std::function<void()> as = c.setUp(dir.path());
    const struct stat before = statusOf(target);

    ProgramRun nothing{{"-o", target, dir.file("empty.log")}, {}, {}, false};
    nothing.inChild = as;
    const ReportOutcome none = runProgram(nothing);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "daverur-report: no capture lines in the files read; nothing to report\n");
    EXPECT_EQ(dir.read("out/totals.txt"), old);

    ProgramRun run{{"-o", target, dir.file("15-12-26.log")}, {}, {}, false};
    run.inChild = as;
    const ReportOutcome r = runProgram(run);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(dir.read("out/totals.txt"), QByteArray(OneCallTable));
    const struct stat after = statusOf(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (before.st_nlink > 1) {
        EXPECT_EQ(dir.read("out/link.txt"), QByteArray(OneCallTable));
    }
    EXPECT_EQ(QDir(dir.file("out")).entryList(QDir::Files | QDir::Hidden).size(), before.st_nlink);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, InPlaceOutput,
    ::testing::Values(
        // As > and sort -o can: the file is writable, its directory is not.
        InPlaceCase{"InAReadOnlyDirectory", false, true,
                    [](const QString &dir) -> std::function<void()> {
                        if (!isRoot()) {
                            changeMode(dir + "/out", 0555);
                            return {};
                        }
                        // Root writes into any directory: the program runs as nobody, who
                        // owns the file but not the directory.
                        const Nobody nobody;
                        changeOwner(dir + "/out/totals.txt", nobody.uid, nobody.gid);
                        return nobody.asThem();
                    }},
        // A replacement would split the links apart.
        InPlaceCase{"WithAnotherHardLink", false, false,
                    [](const QString &dir) -> std::function<void()> {
                        EXPECT_EQ(::link(QFile::encodeName(dir + "/out/totals.txt").constData(),
                                         QFile::encodeName(dir + "/out/link.txt").constData()),
                                  0);
                        return {};
                    }},
        // Group-writable, but a replacement by its writer would belong to the writer.
        InPlaceCase{"WhoseOwnerCannotBeKept", true, true,
                    [](const QString &dir) -> std::function<void()> {
                        const Nobody nobody;
                        changeOwner(dir + "/out", nobody.uid, nobody.gid);
                        changeOwner(dir + "/out/totals.txt", 0, nobody.gid);
                        changeMode(dir + "/out/totals.txt", 0664);
                        return nobody.asThem();
                    }}),
    [](const auto &info) { return std::string(info.param.name); });

struct StandardOutputCase {
    const char *name;
    bool append;       // >> rather than >
    QByteArray before; // what the file holds afterwards before the table
};

class StandardOutputNamed : public WrittenFiles, public ::testing::WithParamInterface<StandardOutputCase> {};

// -o /dev/stdout where the shell sent standard output to a file: written where the shell
// would, after what >> keeps, never by a new file in its place.
TEST_P(StandardOutputNamed, IsWrittenThroughTheShellsDescriptor)
{
    const QString log = dir.file("log.txt");
    writeFile(log, "earlier lines\n");
    const struct stat before = statusOf(log);
    const ReportOutcome r =
        runProgram(ProgramRun{{"-o", "/dev/stdout", dir.file("15-12-26.log")}, {}, log, GetParam().append});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(dir.read("log.txt"), GetParam().before + OneCallTable);
    EXPECT_EQ(statusOf(log).st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Shells, StandardOutputNamed,
                         ::testing::Values(StandardOutputCase{"Appended", true, "earlier lines\n"},
                                           StandardOutputCase{"Truncated", false, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the bytes stop fitting: a file-size limit (EFBIG), or a small file system of its
// own (ENOSPC) where the system lets a test mount one in a private namespace.
enum class Limit { FileSize, FullFileSystem };

struct FullCase {
    const char *name;
    QStringList options;   // FULL stands for the directory that fills up
    bool standardOutput;   // to FULL/out.txt, as a shell's >
    const char *subject;   // the start of the message
};

class OutputThatStopsFitting : public WrittenFiles,
                               public ::testing::WithParamInterface<std::tuple<Limit, FullCase>> {};

// The first write goes partly through, the next fails: the message says the system's
// reason, and a file that was to be replaced is as it was.
TEST_P(OutputThatStopsFitting, SaysTheSystemsReason)
{
    const auto &[limit, c] = GetParam();
    // Three thousand calls: every output is far larger than the room left.
    QList<QByteArray> calls;
    for (int i = 0; i < 3000; ++i)
        calls << callLine(21 + i % 8, "Empfang", "15.12.26", "09:01:02", "00:01:05", QByteArray::number(100000 + i));
    writeFile(dir.file("many.log"), captureFile(calls));
    QDir(dir.path()).mkdir("full");
    const QString full = dir.file("full");
    QStringList options = c.options;
    options.replaceInStrings("FULL", full);

    ProgramRun run;
    QString reason;
    const QString bin = QStringLiteral(DAVERUR_REPORT_BIN);
    if (limit == Limit::FileSize) {
        reason = "file too large";
        for (const char *name : {"out.csv", "page.html"})
            writeFile(full + "/" + name, "as it was\n");
        run.arguments = options + QStringList{dir.file("many.log")};
        if (c.standardOutput)
            run.outputFile = full + "/out.txt";
        run.inChild = [] {
            // The limit a shell's ulimit -f sets; the signal would end the program before
            // it can say anything.
            const rlimit limit{4096, 4096};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(97);
        };
    } else {
        // Where user namespaces are not allowed (some containers) there is no such file
        // system for a test to make.
        QProcess probe;
        probe.start("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                         "mount -t tmpfs -o size=64k tmpfs \"$0\"", full});
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "no private mount namespace here: " << probe.readAllStandardError().toStdString();
        reason = "no space left on device";
        // 64 KiB of which 4 KiB are free, in a namespace of the program's own.
        QString script = QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 97; "
                                        "head -c 61440 /dev/zero > \"$0/filler\" || exit 98; exec \"$@\"");
        if (c.standardOutput)
            script += QStringLiteral(" > \"$0/out.txt\"");
        run.program = "/usr/bin/unshare";
        run.arguments = QStringList{"--user", "--map-root-user", "--mount", "/bin/sh", "-c", script, full, bin}
                        + options + QStringList{dir.file("many.log")};
    }
    const ReportOutcome r = runProgram(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "daverur-report: " + QString(c.subject).replace("FULL", full) + reason + "\n");
    if (limit == Limit::FileSize) {
        EXPECT_EQ(QDir(full).entryList(QDir::Files | QDir::Hidden),
                  c.standardOutput ? QStringList({"out.csv", "out.txt", "page.html"})
                                   : QStringList({"out.csv", "page.html"}));
        for (const char *name : {"out.csv", "page.html"})
            EXPECT_EQ(bytesOf((full + "/" + name).toStdString()), "as it was\n") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputThatStopsFitting,
    ::testing::Combine(::testing::Values(Limit::FileSize, Limit::FullFileSystem),
                       ::testing::Values(FullCase{"StandardOutput", {"--csv"}, true, "standard output: "},
                                         FullCase{"OutputFile", {"--csv", "-o", "FULL/out.csv"}, false,
                                                  "FULL/out.csv: "},
                                         FullCase{"Page", {"--html", "FULL/page.html", "-o", "/dev/null"}, false,
                                                  "FULL/page.html: cannot write: "})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param) == Limit::FileSize ? "FileSizeLimit_" : "FullFileSystem_")
               + std::get<1>(info.param).name;
    });

// Names are bytes: one that is not UTF-8 is read and written under its own bytes, and
// shown in messages and records with those bytes as \xHH.
struct ByteNameCase {
    const char *name;
    QList<QByteArray> files;           // made in DIR with OneCall, beside 15-12-26.log
    QList<QByteArray> arguments;       // DIR stands for the directory
    int status;
    const char *err;                   // DIR likewise
    const char *out;                   // DIR likewise
    // Must be in DIR afterwards, by these bytes, beginning so.
    QList<std::pair<QByteArray, QByteArray>> madeFiles = {};
};


class NamesAsBytes : public WrittenFiles, public ::testing::WithParamInterface<ByteNameCase> {
protected:
    void TearDown() override
    {
        // Qt's own removal would not find names that are not UTF-8.
        for (const auto &entry : fs::directory_iterator(dir.path().toStdString()))
            fs::remove_all(entry.path());
    }
};

TEST_P(NamesAsBytes, AreReadAndWrittenUnderTheirOwnBytes)
{
    const ByteNameCase &c = GetParam();
    const std::string root = dir.path().toStdString();
    for (const QByteArray &file : c.files) {
        const std::string path = root + "/" + file.toStdString();
        FILE *out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(OneCall.constData(), 1, OneCall.size(), out), static_cast<size_t>(OneCall.size()));
        std::fclose(out);
    }
    std::set<std::string> before;
    for (const auto &entry : fs::directory_iterator(root))
        before.insert(entry.path().filename().string());

    QList<QByteArray> arguments;
    for (QByteArray argument : c.arguments)
        arguments << argument.replace("DIR", root.c_str());
    const ReportOutcome r = runProgramWithBytes(arguments);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    EXPECT_EQ(r.err, QString::fromUtf8(c.err).replace("DIR", dir.path()));
    EXPECT_EQ(r.out, QString::fromUtf8(c.out).replace("DIR", dir.path()));

    std::set<std::string> after;
    for (const auto &entry : fs::directory_iterator(root))
        after.insert(entry.path().filename().string());
    for (const auto &made : c.madeFiles)
        before.insert(made.first.toStdString());
    EXPECT_EQ(after, before) << "files made under other names, or not at all";
    for (const auto &[made, begins] : c.madeFiles)
        EXPECT_TRUE(bytesOf(root + "/" + made.toStdString()).startsWith(begins)) << made.toHex().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamesAsBytes,
    ::testing::Values(
        ByteNameCase{"InputNamedOnItsOwn", {"B\xfcro.cap"}, {"DIR/B\xfcro.cap"}, 0, "", OneCallTable},
        ByteNameCase{"InputFromADirectory",
                     {"B\xfcro.cap"},
                     {"--csv", "DIR"},
                     0,
                     "",
                     "extension,description,date,start,duration_seconds,digits,file,line\r\n"
                     "21,Empfang,2026-12-15,09:01:02,65,0301234,DIR/15-12-26.log,3\r\n"
                     "21,Empfang,2026-12-15,09:01:02,65,0301234,DIR/B\\xfcro.cap,3\r\n"},
        ByteNameCase{"InputInJson",
                     {"B\xfcro.cap"},
                     {"--json", "DIR/B\xfcro.cap"},
                     0,
                     "",
                     "[\n{\"id\":\"20261215T090102-21\",\"extension\":21,\"description\":\"Empfang\","
                     "\"start\":\"2026-12-15T09:01:02Z\",\"end\":\"2026-12-15T09:02:07Z\",\"duration_seconds\":65,"
                     "\"digits\":\"0301234\",\"file\":\"DIR/B\\\\xfcro.cap\",\"line\":3}\n]\n"},
        ByteNameCase{"MissingInput", {}, {"DIR/n\xe4.log", "DIR"}, 1,
                     "daverur-report: DIR/n\\xe4.log: no such file or directory\n", OneCallTable},
        ByteNameCase{"MissingPhoneBook", {}, {"--by", "number", "--phonebook", "DIR/b\xfc.csv", "DIR"}, 1,
                     "daverur-report: DIR/b\\xfc.csv: no such file or directory\n", ""},
        ByteNameCase{"Output", {}, {"-o", "DIR/o\xff.txt", "DIR"}, 0, "", "", {{"o\xff.txt", OneCallTable}}},
        ByteNameCase{"Page", {}, {"--html", "DIR/p\xe9.html", "DIR"}, 0, "", OneCallTable,
                     {{"p\xe9.html", "<!DOCTYPE html>"}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
