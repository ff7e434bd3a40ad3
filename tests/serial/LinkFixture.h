#pragma once

#include "OrdelExchange.h"
#include "LinkReports.h"
#include "SimBytes.h"
#include "LinkReconfigure.h"
#include "SerialLink.h"
#include "TempDir.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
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
        while ((seen = control.InBufferCount()) < count && waited.elapsed() < 5000)
            std::this_thread::sleep_for(1ms);
        return seen;
    }

    QByteArray lineBytes() const { return toQBytes(exchange->receivedBytes()); }

    void useMissingDevice() { reconfigure(link, [&](LinkParams &p) { p.SerialDevice = dir.file(QStringLiteral("no-such-tty")); }); }

    TempDir dir;
    std::unique_ptr<ordelsim::Exchange> exchange;
    SerialLink link;
    LinkReports reports{link};
};
