/*
 * Plays the exchange at the far end of a serial line, on a new pseudo-terminal or a given device.
 * Callers put bytes into a mutex-guarded queue and wake one line thread, which writes them at the
 * chosen pace and logs what comes in. That thread also watches the incoming bytes for the frames
 * that switch diagnostic mode, outside which events are refused. A condition variable tells
 * waiting callers of new bytes, mode changes and an emptied queue. The thread starts once the
 * descriptors are in place and is joined before they are closed.
 */
#include "OrdelExchange.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace ordelsim {

namespace {

// Throws instead of letting the cast wrap: 256 would otherwise go out as 0 and look like a valid
// frame.
std::uint8_t checkedByte(int value, const char *what)
{
    if (value < 0 || value > 255)
        throw std::invalid_argument(std::string(what) + " " + std::to_string(value) + " is outside 0..255");
    return static_cast<std::uint8_t>(value);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads errno as the failed call left it, so no other call that may set it belongs between the
// two.
[[noreturn]] void throwErrno(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Keeps a child process from inheriting the pty master and holding it open. The other descriptors
// get the flag when they are opened.
void setCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// 9600 8N1, no flow control, no echo, no translation of any byte value.
void makeRaw9600(int fd, const std::string &name)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        throwErrno("tcgetattr " + name);
    ::cfmakeraw(&tio);
    // The CSIZE bits are cleared before CS8 is set because the character size is a field of
    // several bits. CLOCAL makes the line work without modem control signals.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With software flow control on, the byte values 0x11 and 0x13 would be taken as commands and
    // lost from the data.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With a minimum of 0 an idle serial line could make read return 0, which readLine takes for a
    // line that has gone. With 1 a non-blocking read reports EAGAIN instead.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        throwErrno("tcsetattr " + name);
}

// Owns a descriptor while createPty or attach may still throw, and closes it on the way out. It
// cannot be copied, since two owners would close the same number twice.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
    // Hands the descriptor to the caller and leaves -1 behind, so the destructor closes nothing.
    int release() { return std::exchange(fd, -1); }
};

} // namespace

std::string toHex(const Bytes &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

// Blanks may stand between bytes but not inside one: "03 DD" and "03DD" both give two bytes, while
// "0 3" throws at the pair "0 ". Empty text gives no bytes.
Bytes fromHex(std::string_view text)
{
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        // A lone last digit ends up here: in "03D" the second byte starts at 2 and there is no
        // character 3.
        if (i + 1 >= text.size())
            throw std::invalid_argument("odd number of hex digits in \"" + std::string(text) + "\"");
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            throw std::invalid_argument("not a hex byte: \"" + std::string(text.substr(i, 2)) + "\"");
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::array<std::uint8_t, 3> parseAccessCode(std::string_view text)
{
    // Checking the length and every digit first rules out blanks, which fromHex would skip, so
    // exactly three bytes come back: "A1B2C3" gives A1, B2, C3.
    if (text.size() != 6 || std::any_of(text.begin(), text.end(), [](char c) { return hexValue(c) < 0; }))
        throw std::invalid_argument("the access code must be six hex digits, not \"" + std::string(text) + "\"");
    const Bytes b = fromHex(text);
    return {b[0], b[1], b[2]};
}

namespace frames {

// Builds the 8-byte frame shared by all events. hook(3, 1), for one, becomes 03 DD 04 03 83 00 01
// 00. A value outside a byte throws before anything is queued.
Bytes event(int type, int parameter, int v1, int v2)
{
    return {0x03, 0xDD, checkedByte(type, "event type"), checkedByte(parameter, "event parameter"),
            0x83, checkedByte(v1, "first data value"), checkedByte(v2, "second data value"), 0x00};
}

Bytes hook(int row, int state)
{
    return event(4, row, 0, state);
}

Bytes attach(int source, int row)
{
    return event(2, source, row, 1);
}

// Same event type as attach, told apart by the last data value alone: a value of 1 here would give
// the very frame that attach builds.
Bytes release(int source, int row, int value)
{
    return event(2, source, row, value);
}

// The two firmware forms differ in which data value carries the digit. For source 2 and digit 0
// the data bytes are 00 0A, with oldFirmware 0A 00.
Bytes digit(int source, int digit, bool oldFirmware)
{
    // The exchange reports the digit 0 as 10; other values go out as they are.
    const int wire = digit == 0 ? 10 : digit;
    return oldFirmware ? event(6, source, wire, 0) : event(6, source, 0, wire);
}

Bytes diagModeOn(const std::array<std::uint8_t, 3> &accessCode)
{
    return {0x03, 0xDD, 0x00, 0x69, 0x83, accessCode[0], accessCode[1], accessCode[2]};
}

Bytes diagModeOff()
{
    return {0x03, 0xDD, 0x01, 0x00, 0x83, 0x00, 0x00, 0x00};
}

} // namespace frames

// State shared by the callers and the line thread. The mutex guards queue, queued,
// restartSchedule, log and diag; options, path and the descriptors are set before the thread
// starts and then stay as they are, so they are read without it.
struct Exchange::Impl {
    // One call's bytes. offset counts those already written, and event marks a chunk that may be
    // dropped when diagnostic mode ends.
    struct Chunk {
        Bytes bytes;
        std::size_t offset = 0;
        bool event = false;
    };

    Options options;
    std::string path;
    int fd = -1;      // the line: pty master or the serial device
    int slaveFd = -1; // held open so the master never reads EIO and the slave stays raw
    int wakeFd = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Chunk> queue;
    // Bytes still to be written, that is the sum of size minus offset over the queue. Whatever
    // changes the queue has to keep this in step.
    std::size_t queued = 0;
    // Set when bytes enter an empty queue: the pace then counts from now and not from the end of
    // an earlier burst.
    bool restartSchedule = true;
    std::vector<ReceivedByte> log;
    bool diag = false;
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> stopping{false};

    // Only the line thread touches these.
    std::array<std::uint8_t, 8> window{};
    // Until eight bytes have come in, the window still holds zeros that were not received, and no
    // comparison is made.
    std::size_t windowFill = 0;
    // The pace is kept as a start time and the number of bytes written since, from which
    // nextByteTime works out when the next one is due.
    SteadyClock::time_point scheduleBase{};
    std::int64_t scheduledBytes = 0;
    bool writeBlocked = false;
    SteadyClock::time_point blockedUntil{};
    bool lineDown = false;

    std::thread thread;

    // The line thread must have been joined by now, as it uses these descriptors; ~Exchange sees
    // to that through stop.
    ~Impl()
    {
        if (fd >= 0)
            ::close(fd);
        if (slaveFd >= 0)
            ::close(slaveFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void start()
    {
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0)
            throwErrno("eventfd");
        thread = std::thread([this] { run(); });
    }

    // stopping is set before the wake. The other way round the thread could use up the wake, find
    // stopping still false and sleep on until its timeout.
    void stop()
    {
        stopping = true;
        wake();
        if (thread.joinable())
            thread.join();
    }

    // An eventfd adds up what is written to it, so several wakes before the thread looks are
    // cleared by one read.
    void wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    void enqueue(const Bytes &bytes, bool isEvent)
    {
        // An empty chunk would never be taken off the queue, since chunks are removed as their
        // bytes are written, and waitUntilSent would wait in vain.
        if (bytes.empty())
            return;
        {
            std::lock_guard lock(mutex);
            if (queue.empty())
                restartSchedule = true;
            queue.push_back(Chunk{bytes, 0, isEvent});
            queued += bytes.size();
        }
        wake();
    }

    SteadyClock::time_point nextByteTime() const
    {
        // A byte is 10 bits on the line with its start and stop bit, so 8 bytes after the base are
        // 8 * 10^10 / 9600 = 8333333 ns. Working from the total keeps rounding from adding up byte
        // by byte.
        return scheduleBase + std::chrono::nanoseconds(scheduledBytes * 10'000'000'000LL / 9600);
    }

    // With a FIFO the bytes come out when a group has arrived on the line, or a short
    // while after the last of fewer. Called with the mutex held.
    std::size_t fifoGroup() const
    {
        return std::min<std::size_t>(queued, static_cast<std::size_t>(kFifoBytes));
    }
    SteadyClock::time_point fifoReadyTime(std::size_t group) const
    {
        // nextByteTime is where the group's first byte stands, so the last comes group - 1 byte
        // times later. A group of 3 in a larger FIFO waits 2 + kFifoTimeoutBytes. The group must
        // be at least 1, or the subtraction wraps.
        const std::size_t wait = group - 1 + (group < static_cast<std::size_t>(kFifoBytes) ? kFifoTimeoutBytes : 0);
        return nextByteTime() + static_cast<std::int64_t>(wait) * kLineByteTime;
    }

    // Each pass works out how long it may sleep, waits for a wake, input or that time, then reads
    // and then writes. Reading goes first so that a switch out of diagnostic mode drops waiting
    // events before they are written.
    void run()
    {
        constexpr auto idleTimeout = std::chrono::milliseconds(500);
        constexpr auto lineDownRetry = std::chrono::milliseconds(20);

        while (!stopping) {
            bool haveQueue;
            bool newBurst;
            SteadyClock::time_point fifoReady{};
            {
                // Only a copy of the state is taken under the mutex. Callers can queue and look
                // while the thread sleeps.
                std::lock_guard lock(mutex);
                haveQueue = !queue.empty();
                newBurst = restartSchedule;
                if (haveQueue && options.pacing == Pacing::Fifo && !newBurst)
                    fifoReady = fifoReadyTime(fifoGroup());
            }
            const auto now = SteadyClock::now();
            SteadyClock::duration timeout = idleTimeout;
            if (lineDown) {
                timeout = lineDownRetry;
            } else if (haveQueue) {
                if (writeBlocked)
                    timeout = blockedUntil - now;
                else if (options.pacing == Pacing::Flood || newBurst)
                    timeout = SteadyClock::duration::zero();
                else if (options.pacing == Pacing::Fifo)
                    timeout = fifoReady - now;
                else
                    timeout = nextByteTime() - now;
                // A moment already past gives a negative time, which ppoll rejects with EINVAL,
                // and an error other than EINTR ends the loop below.
                timeout = std::max(timeout, SteadyClock::duration::zero());
            }

            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
            // ppoll takes nanoseconds, which matters here: one byte lasts about 1.04 ms, and whole
            // milliseconds would be too coarse to pace it.
            const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            // While the line is down its descriptor is left out, because a hang-up would end the
            // wait at once. The 20 ms timeout then sets when to try again.
            const int n = ::ppoll(fds, lineDown ? 1 : 2, &ts, nullptr);
            if (n < 0 && errno != EINTR)
                break;
            if (stopping)
                break;
            // Clears the counter; left standing it would make each following poll return at once.
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wakeFd, &count, sizeof count);
            }
            // With the line down this read is the new try: readLine clears lineDown and sets it
            // again if the other end is still gone.
            if (lineDown || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                readLine();
            // A full buffer on the other side is simply tried again a little later: poll's
            // write readiness on a pty master is not a promise that the next write fits.
            if (writeBlocked && SteadyClock::now() >= blockedUntil)
                writeBlocked = false;
            if (!lineDown)
                writeLine();
        }
    }

    void readLine()
    {
        lineDown = false;
        std::uint8_t buffer[4096];
        // Reads until the kernel has no more, so a mode switch that arrived in several pieces is
        // handled before the next write.
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                received(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // End of file or EIO: a device whose other end has gone. Look again later
            // instead of spinning on a hang-up that poll reports at once.
            lineDown = true;
            return;
        }
    }

    void received(const std::uint8_t *bytes, std::size_t count)
    {
        // All bytes of one read get the same time, that of the read and not of their arrival on
        // the line.
        const auto at = SteadyClock::now();
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < count; ++i) {
            log.push_back(ReceivedByte{at, bytes[i]});
            watchMode(bytes[i]);
        }
        // Wakes waiters for bytes and for the mode, and also waitUntilSent, whose queue may just
        // have been emptied by dropped events.
        changed.notify_all();
    }

    // The exchange listens to the stream as it comes, without any framing of its own: the
    // last eight bytes decide whether a mode switch has just been completed.
    void watchMode(std::uint8_t byte)
    {
        std::copy(window.begin() + 1, window.end(), window.begin());
        window.back() = byte;
        windowFill = std::min<std::size_t>(windowFill + 1, window.size());
        if (windowFill < window.size())
            return;
        const Bytes last(window.begin(), window.end());
        // All eight bytes have to match, the access code included. A frame with another code
        // leaves the mode as it was.
        if (last == frames::diagModeOn(options.accessCode)) {
            diag = true;
        } else if (last == frames::diagModeOff()) {
            if (diag)
                dropQueuedEvents();
            diag = false;
        }
    }

    void dropQueuedEvents()
    {
        for (auto it = queue.begin(); it != queue.end();) {
            // An event already begun is written to its end, so the other side does not get a torn
            // frame, and raw bytes stay too. With 5 bytes left of one event and 8 of the next,
            // queued falls from 13 to 5.
            if (it->event && it->offset == 0) {
                queued -= it->bytes.size();
                it = queue.erase(it);
            } else {
                ++it;
            }
        }
    }

    void blockWrites()
    {
        writeBlocked = true;
        blockedUntil = SteadyClock::now() + std::chrono::milliseconds(2);
    }

    // Writes what the pacing allows at this moment, perhaps nothing. The mutex is held through the
    // write, which keeps the queue unchanged until the written bytes are taken off; the descriptor
    // does not block, so callers are not held up by a full buffer.
    void writeLine()
    {
        constexpr std::int64_t maxCatchUp = 8;
        std::unique_lock lock(mutex);
        if (queue.empty() || writeBlocked)
            return;

        // Under Flood this stays as it is. The two other modes lower it or return.
        std::size_t allowed = queued;
        if (options.pacing == Pacing::Fifo) {
            const auto now = SteadyClock::now();
            const std::size_t group = fifoGroup();
            if (restartSchedule) {
                // The group's first byte starts on the line now.
                scheduleBase = now;
                scheduledBytes = 0;
            } else if (now - fifoReadyTime(group) > maxCatchUp * kLineByteTime) {
                // Far behind (a loaded machine): hand this group over now, not a burst.
                scheduleBase = now - (fifoReadyTime(group) - nextByteTime());
                scheduledBytes = 0;
            }
            restartSchedule = false;
            // The thread also wakes for input and new bytes, so the moment is checked here again
            // and not taken from the timeout.
            if (now < fifoReadyTime(group))
                return;
            allowed = group;
        } else if (options.pacing == Pacing::LineRate) {
            const auto now = SteadyClock::now();
            // A line that was idle starts the next byte now; a writer that fell far behind
            // (a loaded machine) starts afresh rather than firing a long burst.
            if (restartSchedule || now - nextByteTime() > maxCatchUp * kLineByteTime) {
                scheduleBase = now;
                scheduledBytes = 0;
            }
            restartSchedule = false;
            const auto lag = now - nextByteTime();
            if (lag < std::chrono::nanoseconds(0))
                return;
            // The byte due now counts as well: a lag of 0 gives 1 byte, one of 2.4 byte times
            // gives 3. Anything beyond 8 byte times has started afresh above, so 9 is the most.
            const std::int64_t due = 1 + lag / kLineByteTime;
            allowed = std::min<std::size_t>(allowed, static_cast<std::size_t>(std::min(due, maxCatchUp + 1)));
        }
        restartSchedule = false;

        Bytes out;
        out.reserve(std::min<std::size_t>(allowed, 65536));
        for (const Chunk &c : queue) {
            if (out.size() >= allowed || out.size() >= 65536)
                break;
            // Takes the rest of the chunk or the room left, whichever is less. With 10 allowed and
            // two chunks of 8 that is 8 and then 2.
            const std::size_t take = std::min(c.bytes.size() - c.offset, std::min(allowed, std::size_t(65536)) - out.size());
            out.insert(out.end(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.offset),
                       c.bytes.begin() + static_cast<std::ptrdiff_t>(c.offset + take));
        }

        ssize_t written;
        do {
            written = ::write(fd, out.data(), out.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            // EAGAIN: nobody reads the other end and its buffer is full; keep the bytes.
            // Anything else: the line has gone; try again after a pause.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                blockWrites();
            else
                lineDown = true;
            return;
        }
        // A short write means the buffer is full now, so the next try waits 2 ms.
        if (static_cast<std::size_t>(written) < out.size())
            blockWrites();

        std::size_t done = static_cast<std::size_t>(written);
        // Counts what was really written and not what was allowed, so bytes that did not fit stay
        // due.
        scheduledBytes += static_cast<std::int64_t>(done);
        sent += done;
        queued -= done;
        // Takes the written bytes off the front: 10 written of two chunks of 8 remove the first
        // and leave the second with offset 2.
        while (done > 0) {
            Chunk &c = queue.front();
            const std::size_t take = std::min(done, c.bytes.size() - c.offset);
            c.offset += take;
            done -= take;
            if (c.offset == c.bytes.size())
                queue.pop_front();
        }
        if (queue.empty())
            changed.notify_all();
    }
};

Exchange::Exchange(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

Exchange::~Exchange()
{
    d->stop();
}

// Each step needs the one before: the slave can be opened only after grantpt and unlockpt. An
// error throws, and the Fd objects close what was open so far.
std::unique_ptr<Exchange> Exchange::createPty(const Options &options)
{
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY));
    if (master.fd < 0)
        throwErrno("posix_openpt");
    setCloseOnExec(master.fd);
    if (::grantpt(master.fd) != 0)
        throwErrno("grantpt");
    if (::unlockpt(master.fd) != 0)
        throwErrno("unlockpt");
    char name[128];
    if (::ptsname_r(master.fd, name, sizeof name) != 0)
        throwErrno("ptsname");
    // The line thread reads until EAGAIN and writes under the mutex; a blocking master would hang
    // it in either.
    if (::fcntl(master.fd, F_SETFL, ::fcntl(master.fd, F_GETFL) | O_NONBLOCK) != 0)
        throwErrno("fcntl O_NONBLOCK");

    // Opened before the monitor can open it (it takes the line exclusively), and raw at
    // once so that nothing the monitor writes is echoed back as if the exchange sent it.
    Fd slave(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (slave.fd < 0)
        throwErrno(std::string("open ") + name);
    makeRaw9600(slave.fd, name);

    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->path = name;
    // From here the Impl closes the descriptors, also if start throws. start comes last because
    // the thread uses them at once.
    impl->fd = master.release();
    impl->slaveFd = slave.release();
    impl->start();
    return std::unique_ptr<Exchange>(new Exchange(std::move(impl)));
}

// Uses an existing device. There is no slave descriptor then, so releaseAbandonedExclusiveUse and
// waitUntilWaitingThere return false.
std::unique_ptr<Exchange> Exchange::attach(const std::string &device, const Options &options)
{
    Fd line(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (line.fd < 0)
        throwErrno("open " + device);
    makeRaw9600(line.fd, device);
    ::tcflush(line.fd, TCIOFLUSH);

    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->path = device;
    impl->fd = line.release();
    impl->start();
    return std::unique_ptr<Exchange>(new Exchange(std::move(impl)));
}

std::string Exchange::devicePath() const
{
    return d->path;
}

// The slave held open here keeps the terminal alive, and with it the exclusive mark of a reader
// that ended without clearing it. True means the mark was there, nobody held the lock and it has
// been cleared.
bool Exchange::releaseAbandonedExclusiveUse()
{
    int exclusive = 0;
    if (d->slaveFd < 0 || ::ioctl(d->slaveFd, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return false;
    // A reader that still has the line holds its lock (the monitor locks the device).
    if (::flock(d->slaveFd, LOCK_EX | LOCK_NB) != 0)
        return false;
    const bool cleared = ::ioctl(d->slaveFd, TIOCNXCL) == 0;
    ::flock(d->slaveFd, LOCK_UN);
    return cleared;
}

const Options &Exchange::options() const
{
    return d->options;
}

bool Exchange::inDiagMode() const
{
    std::lock_guard lock(d->mutex);
    return d->diag;
}

// Returns at once if the mode is already as asked. After the timeout the result is whether it is
// so by then.
bool Exchange::waitForDiagMode(bool on, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return d->diag == on; });
}

// Goes out in either mode and is not dropped when diagnostic mode ends, unlike an event.
void Exchange::sendRaw(const Bytes &bytes)
{
    d->enqueue(bytes, false);
}

bool Exchange::sendEvent(const Bytes &bytes)
{
    {
        std::lock_guard lock(d->mutex);
        if (!d->diag)
            return false;
    }
    // Diagnostic mode may end in between; then the line thread drops the event unsent,
    // just as if it had come a moment later.
    d->enqueue(bytes, true);
    return true;
}

// True means that the queue is empty: the bytes were handed to the kernel or dropped as events.
// Whether the other side has read them is for waitUntilDelivered.
bool Exchange::waitUntilSent(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return d->queue.empty(); });
}

bool Exchange::waitUntilDelivered(std::chrono::milliseconds timeout) const
{
    const auto deadline = SteadyClock::now() + timeout;
    if (!waitUntilSent(timeout))
        return false;
    // The kernel hands written bytes on to the other side a moment later, so "nothing
    // waits" only counts once it has held for a little while.
    constexpr auto settle = std::chrono::milliseconds(30);
    // The latest possible time stands for "not empty at the last look", so any waiting byte starts
    // the 30 ms over.
    auto emptySince = SteadyClock::time_point::max();
    for (;;) {
        int waiting = 0;
        // On a pty this counts what the reader has not yet fetched; on a serial device, what has
        // not yet left the output buffer.
        const int rc = d->slaveFd >= 0 ? ::ioctl(d->slaveFd, FIONREAD, &waiting) : ::ioctl(d->fd, TIOCOUTQ, &waiting);
        // Without a count there is nothing to wait for, and the emptied queue is taken as enough.
        if (rc != 0)
            return true;
        const auto now = SteadyClock::now();
        if (waiting > 0)
            emptySince = SteadyClock::time_point::max();
        else if (emptySince == SteadyClock::time_point::max())
            emptySince = now;
        else if (now - emptySince >= settle)
            return true;
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Looks at least once, even with a timeout of 0. The bytes are counted but stay there for the
// reader.
bool Exchange::waitUntilWaitingThere(std::size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        int waiting = 0;
        if (d->slaveFd < 0 || ::ioctl(d->slaveFd, FIONREAD, &waiting) != 0)
            return false;
        if (waiting >= 0 && static_cast<std::size_t>(waiting) >= count)
            return true;
        if (SteadyClock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::size_t Exchange::bytesSent() const
{
    return d->sent;
}

std::size_t Exchange::pendingBytes() const
{
    std::lock_guard lock(d->mutex);
    return d->queued;
}

std::vector<ReceivedByte> Exchange::received() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

// An index at or past the end gives an empty list. Indexes count from the last clearReceived, so
// one kept from before it no longer fits.
std::vector<ReceivedByte> Exchange::receivedFrom(std::size_t index) const
{
    std::lock_guard lock(d->mutex);
    if (index >= d->log.size())
        return {};
    return {d->log.begin() + static_cast<std::ptrdiff_t>(index), d->log.end()};
}

Bytes Exchange::receivedBytes() const
{
    std::lock_guard lock(d->mutex);
    Bytes out;
    out.reserve(d->log.size());
    for (const ReceivedByte &r : d->log)
        out.push_back(r.value);
    return out;
}

// count is the total in the log since the last clear, not the number of bytes still to come.
bool Exchange::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, timeout, [&] { return d->log.size() >= count; });
}

void Exchange::clearReceived()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

} // namespace ordelsim
