#pragma once

#include "TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <vector>
#include <unistd.h>
#include <sys/resource.h>

// One of our programs as its own process, the way a user or systemd starts it: its own
// settings directory and working directory, the device to open from the environment.
class ProgramProcess {
public:
    // The file as the configuration program leaves it, with short delays.
    static QByteArray shortDelaySettings()
    {
        return "#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
               "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\n"
               "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n";
    }

    explicit ProgramProcess(QString program) : m_program(std::move(program))
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DAVERUR_CONFIG_DIR"), config.path());
        m_environment.remove(QStringLiteral("DAVERUR_SERIAL_DEVICE"));
        m_process.setWorkingDirectory(cwd.path());
    }

    ~ProgramProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void setDevice(const QString &device) { m_environment.insert(QStringLiteral("DAVERUR_SERIAL_DEVICE"), device); }
    // daverurd as systemd runs it: nothing that would let a window appear, the settings
    // file with short delays, the device from the environment.
    void prepareService(const QString &device)
    {
        writeSettings(shortDelaySettings());
        // Nor what would make it behave as started by systemd, should the tests be.
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "INVOCATION_ID", "JOURNAL_STREAM"})
            unsetEnvironment(QString::fromLatin1(name));
        setDevice(device);
    }
    void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }
    void unsetEnvironment(const QString &name) { m_environment.remove(name); }

    void writeSettings(const QByteArray &content)
    {
        QFile f(config.file(QStringLiteral("ordel3.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // The program runs under a file-size limit (ulimit -f), as a quota-bound box may set.
    void limitFileSize(rlim_t bytes) { m_fileSizeLimit = bytes; }
    // The program starts with these of its standard descriptors closed, as with `>&- 2>&-`.
    void closeAtStart(std::vector<int> descriptors) { m_closed = std::move(descriptors); }
    // What the program's descriptor leads to, as /proc shows it ("/dev/null", "pipe:[…]").
    QString descriptorTarget(int fd) const
    {
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(m_process.processId()).arg(fd));
    }

    bool start(const QStringList &arguments)
    {
        m_process.setChildProcessModifier([limit = m_fileSizeLimit, closed = m_closed] {
            if (limit) {
                rlimit current{};
                ::getrlimit(RLIMIT_FSIZE, &current);
                current.rlim_cur = *limit;
                ::setrlimit(RLIMIT_FSIZE, &current);
            }
            for (const int fd : closed)
                ::close(fd);
        });
        m_process.setProcessEnvironment(m_environment);
        m_process.start(m_program, arguments);
        return m_process.waitForStarted(10000);
    }

    void signal(int number) { ::kill(static_cast<pid_t>(m_process.processId()), number); }
    qint64 pid() const { return m_process.processId(); }
    // Standard output goes to another program, as with `| head -1`; call before start().
    void pipeStandardOutputTo(const QString &program, const QStringList &arguments)
    {
        m_process.setStandardOutputProcess(&m_reader);
        m_reader.start(program, arguments);
        m_reader.waitForStarted(10000);
    }
    bool readerRunning() { return m_reader.state() == QProcess::Running && !m_reader.waitForFinished(10); }

    // True when the process ended within the time.
    bool waitForEnd(int ms = 30000) { return m_process.waitForFinished(ms); }
    int exitCode() const { return m_process.exitCode(); }
    bool endedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Everything written so far (reading takes it from the pipe, so it is kept here).
    QString standardOutput()
    {
        m_stdout += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_stdout);
    }
    QString standardError()
    {
        m_stderr += m_process.readAllStandardError();
        return QString::fromUtf8(m_stderr);
    }

    // Lets the process run (and its pipes be read) until the condition holds.
    template <typename Condition> bool waitUntil(Condition condition, int ms = 20000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > ms)
                return false;
            m_process.waitForReadyRead(20);
        }
        return true;
    }

    TempDir config;
    TempDir cwd;

private:
    QString m_program;
    QProcessEnvironment m_environment;
    std::optional<rlim_t> m_fileSizeLimit;
    std::vector<int> m_closed;
    QProcess m_reader;
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_stderr;
};
