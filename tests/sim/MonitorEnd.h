/*
 * Opens or adopts a terminal descriptor, sets it raw if it was opened by path, and moves bytes
 * over it with time limits. The descriptor is non-blocking when opened here, so poll does the
 * waiting and the read functions return what came, even if that is less than asked for. A short or
 * empty result is left for the calling test to judge. Failures to open or write are reported
 * through gtest and do not throw.
 */
#pragma once

#include "OrdelExchange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The monitor's end of the line, kept to plain system calls so that the exchange is
// tested against nothing but the operating system.
class MonitorEnd {
public:
    explicit MonitorEnd(const std::string &path)
    {
        // O_NOCTTY keeps the line from becoming the controlling terminal of the test process.
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_fd, 0) << "open " << path << ": " << std::strerror(errno);
        if (m_fd >= 0)
            makeRaw(m_fd);
    }
    // Takes over an open descriptor, for example a pty master.
    static MonitorEnd adopt(int fd) { return MonitorEnd(fd); }

    // The source is left with -1, so only one of the two objects closes the descriptor.
    MonitorEnd(MonitorEnd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    MonitorEnd(const MonitorEnd &) = delete;
    MonitorEnd &operator=(const MonitorEnd &) = delete;
    ~MonitorEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // ASSERT_ macros need a function returning void, so this cannot stand in the constructor. Raw
    // mode matters because frames are binary: they start with 0x03, which a terminal in its usual
    // mode takes as Ctrl-C.
    static void makeRaw(int fd)
    {
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B9600);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    }

    void write(const ordelsim::Bytes &bytes) const
    {
        // A write may take only part of the bytes; done marks where the next one goes on. A full
        // buffer or a signal leads to another try.
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                FAIL() << "write: " << std::strerror(errno);
        }
    }

    void switchToDiagMode(const std::array<std::uint8_t, 3> &code,
                          std::chrono::milliseconds gap = std::chrono::milliseconds(0)) const
    {
        const ordelsim::Bytes on = ordelsim::frames::diagModeOn(code);
        // The eight bytes go out as 03 DD 00 69 and then 83 with the code, so the receiver has to
        // join two pieces, gap apart.
        write({on.begin(), on.begin() + 4});
        std::this_thread::sleep_for(gap);
        write({on.begin() + 4, on.end()});
    }

    // Reads until count bytes have come or the time is up; returns what came.
    ordelsim::Bytes read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        ordelsim::Bytes out;
        // Fixed once, so bytes that trickle in do not extend the time.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint8_t buffer[4096];
        while (out.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            // Takes no more than is still missing; later bytes stay on the line for the next read.
            const ssize_t n = ::read(m_fd, buffer, std::min(sizeof buffer, count - out.size()));
            if (n > 0)
                out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    // Everything that has arrived by now and whatever follows within the quiet time.
    ordelsim::Bytes readUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) const
    {
        ordelsim::Bytes out;
        std::uint8_t buffer[4096];
        pollfd p{m_fd, POLLIN, 0};
        // The wait starts anew after each arrival, so quiet limits the pause between bytes and not
        // the whole time.
        while (::poll(&p, 1, static_cast<int>(quiet.count())) > 0) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    int fd() const { return m_fd; }

private:
    // Keeps the terminal settings of the descriptor as they are, but closes it in the end.
    explicit MonitorEnd(int fd) : m_fd(fd) {}
    int m_fd = -1;
};
