#pragma once

#include "DaverurProgram.h"
#include "SerialLink.h"
#include "ExpectedCapture.h"
#include "LinkReconfigure.h"
#include "OrdelExchange.h"
#include "RecordingPrompts.h"
#include "SimBytes.h"
#include "TempDir.h"
#include "TestClock.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <memory>

using namespace std::chrono_literals;

inline const QByteArray DiagOn = QByteArray::fromHex("03DD0069834F5244");
inline const QByteArray NormalOn = QByteArray::fromHex("03DD010083000000");

// The whole program, as started by a user, with the simulated exchange on the other end
// of a pseudo-terminal, the prompts recorded and the clock in the test's hand.
class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        exchange = ordelsim::Exchange::createPty();
        m_previousDir = QDir::currentPath();
        // Daily capture files go to the current directory.
        QDir::setCurrent(cwd.path());
        env.configDir = config.path();
        env.currentDir = cwd.path();
        env.executableBaseName = QStringLiteral("daverur");
        env.serialDevice = QString::fromStdString(exchange->devicePath());
        env.diagAccessCode = Environment::DefaultDiagAccessCode;
        // Files written with a decimal separator come out the same on every machine.
        env.locale = QLocale::c();
        writeSettings(defaultSettingsFile());
    }

    void TearDown() override
    {
        if (program && !ending())
            program->session().stopCycle();
        program.reset();
        QDir::setCurrent(m_previousDir);
    }

    // The file as the configuration program leaves it, with short delays.
    static QByteArray defaultSettingsFile()
    {
        return "#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
               "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\nDEVICE-3;=Lager\r\n"
               "DEVICE-4;=B\xfcro 4\r\nDEVICE-5;=Buero 5\r\nDEVICE-6;=Werkstatt\r\nDEVICE-7;=Kueche\r\n"
               "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n";
    }

    // The descriptions of that file, as a reader of it would copy them.
    static QString fixtureDescription(int row)
    {
        static const char *const names[] = {"Empfang", "Chef",    "Fax",       "Lager",
                                            "B\xfcro 4", "Buero 5", "Werkstatt", "Kueche"};
        return QString::fromLatin1(names[row]);
    }

    void writeSettings(const QByteArray &content)
    {
        QFile f(config.file(QStringLiteral("ordel3.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // Start-up, with its switch into diagnostic mode run to its end.
    bool start(const QString &commandLine = QString())
    {
        env.commandLine = commandLine;
        program = std::make_unique<DaverurProgram>(env, prompts, clock);
        const bool loaded = program->load();
        if (loaded)
            program->window().show();
        settle();
        return loaded && !prompts.endedWith.has_value() && session().state() != State::Ended;
    }

    // The event loop runs until the line's steps that the session started have run.
    void settle()
    {
        EXPECT_TRUE(waitFor([&] { return !session().busy() && !link().busy(); }, 30000))
            << "the line's steps did not end";
    }

    // A click whose verb works on the line, and its steps run to their end.
    void clickAndSettle(QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    MonitorSession &session() { return program->session(); }
    const Monitor &monitor() { return program->session().monitor(); }
    SerialLink &link() { return static_cast<SerialLink &>(program->session().link()); }
    DaverurFrm &window() { return program->window(); }
    using State = MonitorSession::State;
    bool asleep() { return session().state() == State::Asleep; }
    bool ending() { return session().state() == State::Ending || session().state() == State::Ended; }
    bool lineUp() { return session().state() != State::WaitingForLine; }
    // Every byte the exchange wrote has been read and decoded: the program throws nothing
    // away, so the assembler has been fed exactly what the line carried.
    bool takenInEverything()
    {
        return exchange->pendingBytes() == 0 && monitor().assembler().bytesFed() == qint64(exchange->bytesSent())
               && monitor().assembler().pendingBytes() == 0;
    }
    // Runs one turn of the cycle by hand when its timer is still, so no other turn runs.
    void tickIfStill()
    {
        if (!session().cycleTimer().isActive()) {
            session().tick();
            session().stopCycle();
        }
    }

    QByteArray line() const { return toQBytes(exchange->receivedBytes()); }
    // What the program wrote, once the exchange has read as many bytes as the expected
    // text holds (the line hands bytes over a moment after they were written) and the
    // steps that wrote them have run.
    QByteArray lineOnceItHolds(const QByteArray &expected)
    {
        waitFor([&] { return exchange->receivedBytes().size() >= static_cast<std::size_t>(expected.size()); });
        settle();
        return line();
    }

    // Lets the real 200 ms timer drive the monitor until the condition holds.
    template <typename Condition> bool waitFor(Condition condition, int ms = 10000)
    {
        return QTest::qWaitFor(condition, ms);
    }

    // Plays events once the exchange is in diagnostic mode.
    void play(std::initializer_list<ordelsim::Bytes> events)
    {
        ASSERT_TRUE(exchange->waitForDiagMode(true, 10s));
        for (const auto &e : events)
            ASSERT_TRUE(exchange->sendEvent(e));
    }

    bool rowShows(int row, int hook, const QString &digits)
    {
        return window().hookImage(row)->pixmap().toImage() == window().hookPicture(hook).toImage()
               && window().digitBox(row)->text() == digits && static_cast<int>(monitor().row(row).hook) == hook
               && monitor().row(row).digits == digits;
    }

    QStringList captureLines(const QString &name)
    {
        QFile f(cwd.file(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromLatin1(f.readAll());
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    TempDir config;
    TempDir cwd;
    std::unique_ptr<ordelsim::Exchange> exchange;
    RecordingPrompts prompts;
    TestClock clock;
    Environment env;
    std::unique_ptr<DaverurProgram> program;

private:
    QString m_previousDir;
};
