#pragma once

#include "OrdelExchange.h"
#include "LinkReports.h"
#include "SimBytes.h"
#include "LinkReconfigure.h"
#include "SerialLink.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

// The link on one end of a pseudo-terminal, the simulated exchange on the other.
class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ordelsim::Options options;
        options.pacing = ordelsim::Pacing::Flood;
        exchange = ordelsim::Exchange::createPty(options);
        reconfigure(link, [&](LinkParams &p) { p.SerialDevice = QString::fromStdString(exchange->devicePath()); });
        reconfigure(link, [&](LinkParams &p) { p.AppDir = dir.path(); });
    }

    // Puts bytes on the line and waits until the operating system holds them for the link.
    void exchangeSends(const QByteArray &bytes)
    {
        exchange->sendRaw(ordelsim::Bytes(bytes.begin(), bytes.end()));
        ASSERT_TRUE(exchange->waitUntilSent(5s));
        if (link.serial().PortOpen())
            waitUntilWaiting(link.serial(), static_cast<int>(bytes.size()));
    }

    // The line hands bytes over with a little delay; returns the count finally seen.
    static int waitUntilWaiting(SerialControl &control, int count)
    {
        QElapsedTimer waited;
        waited.start();
        int seen = 0;
        while ((seen = control.InBufferCount().value_or(-1)) < count && waited.elapsed() < 5000)
            std::this_thread::sleep_for(1ms);
        return seen;
    }

    // The link's steps are timed by the event loop: the call is made and the loop runs
    // until no step is left. Returns the error the call's steps finished with.
    SerialLink::Error stepsOf(const std::function<void()> &call, int ms = 20000)
    {
        SerialLink::Error last = SerialLink::Error::NoError;
        const QMetaObject::Connection noted =
            QObject::connect(&link, &SerialLink::finished, [&](SerialLink::Error error) { last = error; });
        call();
        QElapsedTimer waited;
        waited.start();
        while (link.busy() && waited.elapsed() < ms) {
            QEventLoop loop;
            QTimer::singleShot(2, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QObject::disconnect(noted);
        EXPECT_FALSE(link.busy()) << "the link's steps did not end";
        return last;
    }

    // ReadCommPort, waited for: its result.
    qint16 readCommPort(qint16 count)
    {
        stepsOf([&] { link.ReadCommPort(count); });
        return link.lastResult();
    }

    QByteArray lineBytes() const { return toQBytes(exchange->receivedBytes()); }

    void useMissingDevice() { reconfigure(link, [&](LinkParams &p) { p.SerialDevice = dir.file(QStringLiteral("no-such-tty")); }); }

    TempDir dir;
    std::unique_ptr<ordelsim::Exchange> exchange;
    SerialLink link;
    LinkReports reports{link};
};
