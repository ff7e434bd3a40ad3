// How long the monitor takes for one full read of the line (2048 bytes, 512 groups of
// four): the decoder alone, the split plus decoder plus row updates on a buffer really
// read from a pseudo-terminal, and a whole monitor tick that reads it from the port.

#include "BusyLine.h"
#include "CaptureLog.h"
#include "Clock.h"
#include "EventDecoder.h"
#include "Monitor.h"
#include "OrdelExchange.h"
#include "QuietPrompts.h"
#include "SerialLink.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// A clock that stands still, to show how much of the row updates is reading the time
// of day when a call starts and ends.
class StillClock final : public Clock {
public:
    QDateTime now() const override { return m_now; }

private:
    QDateTime m_now = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0));
};

constexpr int FullReadBytes = SerialLink::ReceiveBufferSize;
constexpr int FullReadGroups = FullReadBytes / 4;

// A program's link on a simulated exchange that sends as fast as the line takes bytes,
// with the monitor that applies the events. Built once: opening the port takes a while.
struct Line {
    Line()
    {
        ordelsim::Options options;
        options.pacing = ordelsim::Pacing::Flood;
        exchange = ordelsim::Exchange::createPty(options);
        link.params.SerialDevice = QString::fromStdString(exchange->devicePath());
        link.OpenPort();
        // The current firmware reports a digit in the third byte of the data group.
        monitor.DigitCell = 7;
        stillMonitor.DigitCell = 7;
    }

    // Sends one full read's worth and waits until the exchange has written all of it,
    // and a little longer for the kernel to pass it to the monitor's side. The bytes then
    // wait in the kernel, not yet in the serial port's own buffer.
    bool sendFullRead()
    {
        exchange->sendRaw(block);
        if (!exchange->waitUntilSent(std::chrono::seconds(5)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }

    // As sendFullRead, and then waits until the port reports all of it.
    bool deliverFullRead()
    {
        if (!sendFullRead())
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (link.serial().InBufferCount() < FullReadBytes) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    static bool rowsIdle(const Monitor &m)
    {
        for (int r = 0; r < Monitor::RowCount; ++r)
            if (m.row(r).hook != 0 || !m.row(r).digits.isEmpty())
                return false;
        return true;
    }

    const ordelsim::Bytes block = busyLineBlock(FullReadGroups / 2);
    std::unique_ptr<ordelsim::Exchange> exchange;
    QuietPrompts prompts;
    SystemClock clock;
    SerialLink link{prompts};
    CaptureLog capture{prompts, clock};
    Monitor monitor{link, capture, prompts, clock};
    StillClock stillClock;
    Monitor stillMonitor{link, capture, prompts, stillClock};
};

std::unique_ptr<Line> g_line;

Line &line()
{
    if (!g_line)
        g_line = std::make_unique<Line>();
    return *g_line;
}

void BM_DecodeGroups(benchmark::State &state)
{
    // The cells as the split leaves them: byte p of the read in cell p + 1.
    const ordelsim::Bytes block = busyLineBlock(FullReadGroups / 2);
    SerialLink::Cells cells{};
    for (std::size_t p = 0; p < block.size(); ++p)
        cells[p + 1] = block[p];
    std::size_t events = 0;
    for (auto _ : state) {
        const EventDecoder::Decoded decoded = EventDecoder::decodeGroups(cells, FullReadGroups);
        events = decoded.events.size();
        benchmark::DoNotOptimize(decoded.events.data());
    }
    if (events != FullReadGroups / 2)
        state.SkipWithError("the block did not decode to one event per two groups");
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FullReadBytes);
}
BENCHMARK(BM_DecodeGroups)->Unit(benchmark::kMicrosecond);

void splitDecodeApply(benchmark::State &state, bool stillClock)
{
    Line &l = line();
    Monitor &monitor = stillClock ? l.stillMonitor : l.monitor;
    // One real read from the port fills the receive buffer; the split and what follows
    // then run on it again and again, as a tick would after that read.
    if (!l.deliverFullRead()) {
        state.SkipWithError("the full read did not arrive");
        return;
    }
    l.link.ReadCommPort(static_cast<qint16>(FullReadBytes));
    if (l.link.receivedLength() != FullReadBytes) {
        state.SkipWithError("the read did not fill the buffer");
        return;
    }
    std::size_t events = 0;
    for (auto _ : state) {
        const int groups = l.link.ordel2pc();
        const EventDecoder::Decoded decoded = EventDecoder::decodeGroups(l.link.FrameCells(), groups);
        for (const EventDecoder::Event &event : decoded.events)
            monitor.apply(event);
        events = decoded.events.size();
    }
    if (events != FullReadGroups / 2 || !Line::rowsIdle(monitor))
        state.SkipWithError("the events were not all applied, or a row was left busy");
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FullReadBytes);
}

// The program as it runs: the system clock gives the call times.
void BM_SplitDecodeApply(benchmark::State &state)
{
    splitDecodeApply(state, false);
}
BENCHMARK(BM_SplitDecodeApply)->Unit(benchmark::kMicrosecond);

void BM_SplitDecodeApply_StillClock(benchmark::State &state)
{
    splitDecodeApply(state, true);
}
BENCHMARK(BM_SplitDecodeApply_StillClock)->Unit(benchmark::kMicrosecond);

void BM_MonitorTickFullRead(benchmark::State &state)
{
    Line &l = line();
    for (auto _ : state) {
        // The exchange fills the line outside the measured time; the tick then finds a
        // full read waiting, as it does when the line has been busy for 2 s.
        if (!l.sendFullRead()) {
            state.SkipWithError("the full read did not arrive");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        l.monitor.tick();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // No event loop runs here; keep the next tick from firing inside a later read.
        l.monitor.Daverur_Timer.stop();
        if (l.link.receivedLength() != FullReadBytes || l.link.keptByteCount() != 0 || l.monitor.ending()) {
            state.SkipWithError("the tick did not take exactly one full read");
            return;
        }
    }
    if (!Line::rowsIdle(l.monitor) || !l.prompts.messages.empty())
        state.SkipWithError("a row was left busy, or the program showed a message");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FullReadBytes);
}
BENCHMARK(BM_MonitorTickFullRead)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The serial port and the input-wait timer need an event dispatcher.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The port goes before the application object it was made under.
    g_line.reset();
    return 0;
}
