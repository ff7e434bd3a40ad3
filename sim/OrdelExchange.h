#pragma once

// The simulated Ordel exchange: the far end of the serial line for tests and the demo.
// It runs its own thread so that the monitor's blocking waits cannot distort what it
// sees on the line (timestamps of received bytes, pacing of sent ones).

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ordelsim {

using Bytes = std::vector<std::uint8_t>;
using SteadyClock = std::chrono::steady_clock;

struct ReceivedByte {
    SteadyClock::time_point at;
    std::uint8_t value;
};

enum class Pacing {
    LineRate, // 9600 baud 8N1: one byte every 10/9600 s, handed over one at a time
    Fifo,     // the same rate, handed over in groups as a UART with a receive FIFO does
    Flood     // as fast as the line takes them
};

// A receive FIFO hands over this many bytes at once, or fewer after a pause on the line
// of a few byte times.
inline constexpr int kFifoBytes = 16;
inline constexpr int kFifoTimeoutBytes = 4;

struct Options {
    // The three bytes the exchange expects after 83 in the switch into diagnostic mode.
    std::array<std::uint8_t, 3> accessCode{0x4F, 0x52, 0x44};
    Pacing pacing = Pacing::LineRate;
    // Old firmware reports a dialled digit in the second byte of the data group and
    // always 0 in the third.
    bool oldFirmware = false;
};

// Event messages in the link framing: a header group 03 DD type parameter followed by a
// data group 83 v1 v2 00 (the last frame, three valid data bytes).
namespace frames {
Bytes event(int type, int parameter, int v1, int v2);
Bytes hook(int row, int state);                 // type 4: row, state 0 on hook / 1 off hook
Bytes attach(int source, int row);              // type 2: source 2..4 attached to row (v2 = 1)
Bytes release(int source, int row, int value = 0); // type 2 with v2 != 1
Bytes digit(int source, int digit, bool oldFirmware); // type 6: source 0..2, digit 0 sent as 10
Bytes diagModeOn(const std::array<std::uint8_t, 3> &accessCode); // 03DD0069 83xxxxxx
Bytes diagModeOff();                                              // 03DD0100 83000000
} // namespace frames

// One time slot of a byte at 9600 baud with a start bit, eight data bits and a stop bit.
inline constexpr std::chrono::nanoseconds kLineByteTime{10'000'000'000LL / 9600};

// "03DD0069" for 03 DD 00 69; upper case, no separators.
std::string toHex(const Bytes &bytes);
// Hex digits in pairs; blanks between pairs are allowed. Throws std::invalid_argument.
Bytes fromHex(std::string_view text);
// Exactly six hex digits, as the monitor is configured with them. Throws std::invalid_argument.
std::array<std::uint8_t, 3> parseAccessCode(std::string_view text);

class Exchange {
public:
    // Opens a new pseudo-terminal pair; the monitor opens devicePath().
    static std::unique_ptr<Exchange> createPty(const Options &options = {});
    // Attaches to an existing serial device (a null-modem cable), 9600 8N1 raw.
    static std::unique_ptr<Exchange> attach(const std::string &device, const Options &options = {});

    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    std::string devicePath() const;
    const Options &options() const;

    // On a pty: a reader that ended without closing the line in order (SIGKILL) leaves
    // it marked for exclusive use, and then only root may open it again (a real serial
    // device forgets the mark with its last close). The mark is cleared when nobody
    // holds the line's lock; returns whether it was.
    bool releaseAbandonedExclusiveUse();

    bool inDiagMode() const;
    bool waitForDiagMode(bool on, std::chrono::milliseconds timeout) const;

    // Sent whatever the mode (noise, raw frames).
    void sendRaw(const Bytes &bytes);
    // Sent only while in diagnostic mode; dropped otherwise, as the exchange is silent then.
    // Returns whether it was queued. Events still waiting unsent when the exchange leaves
    // diagnostic mode are dropped too; one already on the line is finished.
    bool sendEvent(const Bytes &bytes);
    // Every queued byte has been written to the line.
    bool waitUntilSent(std::chrono::milliseconds timeout) const;
    // Written and taken by the other end: on a pty nothing waits unread at the monitor's
    // side, on a serial device the output has drained. Useful before closing the line.
    // Judged from outside the other end, so it means "nothing seen waiting for a while".
    bool waitUntilDelivered(std::chrono::milliseconds timeout) const;
    // On a pty: at least count bytes wait at the other end, handed over by the kernel but
    // not yet read by anyone (for a test of what an opening port finds).
    bool waitUntilWaitingThere(std::size_t count, std::chrono::milliseconds timeout) const;
    std::size_t bytesSent() const;

    std::vector<ReceivedByte> received() const;
    Bytes receivedBytes() const;
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;
    void clearReceived();

    // The received log from position index on (positions restart at 0 after clearReceived),
    // so that a recorder can follow the log without copying all of it each time.
    std::vector<ReceivedByte> receivedFrom(std::size_t index) const;
    // Bytes queued and not yet written to the line.
    std::size_t pendingBytes() const;

private:
    struct Impl;
    explicit Exchange(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace ordelsim
