#pragma once

#include "ReportProgram.h"
#include "TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// A call line in the monitor's columns: description padded to 14, digits to 17, longer
// ones uncut. Bytes, so that tests can put Windows-1252 in them.
inline QByteArray callLine(int extension, const QByteArray &description, const QByteArray &date,
                           const QByteArray &start, const QByteArray &duration, const QByteArray &digits)
{
    return QByteArray::number(extension) + "  " + description.leftJustified(14, ' ') + "  " + date + "  " + start
           + "  " + duration + "  " + digits.leftJustified(17, ' ');
}

// One call in a daily file, and the totals it adds up to.
inline const QByteArray OneCall = " \r\n==== Begin  15-12-26.log (12-15-2026/08:00:00)\r\n"
                                  "21  Empfang         15.12.26  09:01:02  00:01:05  0301234          \r\n"
                                  " \r\n==== End  15-12-26.log (12-15-2026/18:00:00)\r\n";
inline const char *const OneCallTable =
    "Ext  Description  Calls  Talk time  Average  Longest  First call           Last call\n"
    "---  -----------  -----  ---------  -------  -------  -------------------  -------------------\n"
    "21   Empfang          1    0:01:05  0:01:05  0:01:05  2026-12-15 09:01:02  2026-12-15 09:01:02\n"
    "---  -----------  -----  ---------  -------  -------  -------------------  -------------------\n"
    "All                   1    0:01:05  0:01:05  0:01:05  2026-12-15 09:01:02  2026-12-15 09:01:02\n";

// A daily file as the monitor leaves it: Begin lines, the calls, End lines, CR LF.
inline QByteArray captureFile(const QList<QByteArray> &calls, const QByteArray &name = "15-12-26.log")
{
    QByteArray text = " \r\n==== Begin  " + name + " (12-15-2026/08:00:00)\r\n \r\n";
    for (const QByteArray &call : calls)
        text += call + "\r\n";
    return text + " \r\n==== End  " + name + " (12-15-2026/18:00:00)\r\n";
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct ReportOutcome {
    int status = -1;
    QString out;
    QString err;

    QStringList errLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
};

// daverur-report in-process, its outputs caught; `in` is its standard input.
inline ReportOutcome report(const QStringList &arguments, QIODevice *in = nullptr)
{
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    ReportOutcome outcome;
    outcome.status = runReport(QStringList{QStringLiteral("daverur-report")} + arguments, out, err, in);
    outcome.out = QString::fromUtf8(out.data());
    outcome.err = QString::fromUtf8(err.data());
    return outcome;
}

// The cells of the table row whose first cell is `first`, split at runs of two or
// more blanks (descriptions hold single blanks).
inline QStringList tableRow(const QString &table, const QString &first)
{
    for (const QString &line : table.split(u'\n')) {
        QStringList cells;
        for (const QString &cell : line.split(QStringLiteral("  "), Qt::SkipEmptyParts))
            cells << cell.trimmed();
        if (!cells.isEmpty() && cells.first() == first)
            return cells;
    }
    return {};
}

// The bytes as gzip writes them (one member), made with zlib as logrotate's gzip would.
inline QByteArray gzipped(const QByteArray &bytes)
{
    z_stream zip{};
    if (deflateInit2(&zip, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(static_cast<qsizetype>(deflateBound(&zip, static_cast<uLong>(bytes.size()))), '\0');
    zip.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    zip.avail_in = static_cast<uInt>(bytes.size());
    zip.next_out = reinterpret_cast<Bytef *>(out.data());
    zip.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&zip, Z_FINISH);
    out.resize(static_cast<qsizetype>(zip.total_out));
    deflateEnd(&zip);
    return status == Z_STREAM_END ? out : QByteArray();
}

// A device that reads like a pipe: no size, no seeking, 0 at its end.
class PipeLikeDevice : public QIODevice {
public:
    explicit PipeLikeDevice(const QByteArray &bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesTaken() const { return m_at; }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        const qint64 n = std::min(size, m_bytes.size() - m_at);
        std::memcpy(data, m_bytes.constData() + m_at, static_cast<std::size_t>(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

#ifdef DAVERUR_REPORT_BIN
// How the real program is started: arguments, what its standard input holds, where its
// standard output goes (a pipe that the test reads, or a file).
struct ProgramRun {
    QStringList arguments;
    QByteArray input;
    QString outputFile; // instead of the pipe
    bool appendOutput = false;
    // Run instead of daverur-report, which is then among the arguments (a shell).
    QString program = QStringLiteral(DAVERUR_REPORT_BIN);
    // Done in the child before the program starts: limits, another user.
    std::function<void()> inChild = {};
    // The zone the program takes local times in (TZ); the test's own when empty.
    QString timeZone = {};
};

// daverur-report as its own process, as a user or a script runs it.
inline ReportOutcome runProgram(const ProgramRun &run)
{
    QProcess process;
    if (!run.outputFile.isEmpty())
        process.setStandardOutputFile(run.outputFile, run.appendOutput ? QIODevice::Append : QIODevice::Truncate);
    if (run.inChild)
        process.setChildProcessModifier(run.inChild);
    if (!run.timeZone.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), run.timeZone);
        process.setProcessEnvironment(environment);
    }
    process.start(run.program, run.arguments);
    ReportOutcome outcome;
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "daverur-report did not start";
        return outcome;
    }
    process.write(run.input);
    process.closeWriteChannel();
    // Generous: a loaded two-core machine; a hang is what a few of the tests look for.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "daverur-report did not end within a minute: " << run.arguments.join(' ').toStdString();
        return outcome;
    }
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

inline ReportOutcome runProgram(const QStringList &arguments)
{
    return runProgram(ProgramRun{arguments, {}, {}, false});
}

// The unprivileged account a test run as root runs the program as, where root's
// privileges would hide what a user meets.
struct Nobody {
    uid_t uid = 65534;
    gid_t gid = 65534;
    Nobody()
    {
        if (const passwd *user = ::getpwnam("nobody")) {
            uid = user->pw_uid;
            gid = user->pw_gid;
        }
    }
    // Whether nobody reaches the program at all: a build directory under a private home
    // is closed to other users.
    static bool canRunTheProgram()
    {
        QString path = QStringLiteral(DAVERUR_REPORT_BIN);
        while (!path.isEmpty() && path != QLatin1String("/")) {
            struct stat status;
            if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !(status.st_mode & S_IXOTH))
                return false;
            path = QFileInfo(path).path();
        }
        return true;
    }
    std::function<void()> asThem() const
    {
        return [uid = uid, gid = gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(97);
        };
    }
};

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// A word for sh that stands for the bytes, whatever they are: a process's arguments
// pass through Qt as UTF-8, so bytes that are not UTF-8 are made by printf from octal.
inline QString shellBytes(const QByteArray &bytes)
{
    QString escaped;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7f || c == '\\' || c == '\'' || c == '%')
            escaped += QStringLiteral("\\0%1").arg(b, 3, 8, QLatin1Char('0'));
        else
            escaped += QLatin1Char(c);
    }
    return QStringLiteral("\"$(printf '%b' '") + escaped + QStringLiteral("')\"");
}

// daverur-report started by sh with arguments that are any bytes.
inline ReportOutcome runProgramWithBytes(const QList<QByteArray> &arguments)
{
    QString script = QStringLiteral("exec \"$0\"");
    for (const QByteArray &argument : arguments)
        script += u' ' + shellBytes(argument);
    ProgramRun run{{QStringLiteral("-c"), script, QStringLiteral(DAVERUR_REPORT_BIN)}, {}, {}, false};
    run.program = QStringLiteral("/bin/sh");
    // Times in UTC, whatever the machine's zone.
    run.timeZone = QStringLiteral("UTC");
    return runProgram(run);
}
#endif
