// How long the monitor takes for one full read of the line (2048 bytes, 256 messages):
// the frame assembler alone, the assembler plus the rules that update the rows, and a
// whole monitor tick that reads it from a pseudo-terminal.

#include "BenchEnvironment.h"
#include "BusyLine.h"
#include "Clock.h"
#include "ExtensionRules.h"
#include "FrameAssembler.h"
#include "MonitorSession.h"
#include "OrdelExchange.h"
#include "SerialLink.h"

#include <QCoreApplication>
#include <QTemporaryDir>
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
    qint64 steadyMs() const override { return 0; }

private:
    QDateTime m_now = QDateTime(QDate(2026, 12, 15), QTime(9, 30, 0));
};

constexpr int FullReadBytes = SerialLink::ReceiveBufferSize;
constexpr int FullReadMessages = FullReadBytes / 8;

// A monitoring session on a simulated exchange that sends as fast as the line takes
// bytes. Built once: starting it takes a while.
struct Line {
    Line()
    {
        ordelsim::Options options;
        options.pacing = ordelsim::Pacing::Flood;
        exchange = ordelsim::Exchange::createPty(options);
        session = std::make_unique<MonitorSession>(benchEnvironment(dir.path(), dir.path(), exchange->devicePath()),
                                                   clock);
        // Anything the session reports beyond creating its settings file spoils a figure.
        QObject::connect(session.get(), &MonitorSession::openFailed, [this] { ++reports; });
        QObject::connect(session.get(), &MonitorSession::communicationFailed, [this] { ++reports; });
        QObject::connect(session.get(), &MonitorSession::failed, [this] { ++reports; });
        started = session->start(MonitorSession::Options{}).ok();
        session->stopCycle();
    }

    SerialLink &link() { return static_cast<SerialLink &>(session->link()); }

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
        while (link().serial().InBufferCount() < FullReadBytes) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    template <typename Rows> static bool rowsIdle(const Rows &m)
    {
        for (int r = 0; r < ExtensionRules::RowCount; ++r)
            if (m.row(r).hook != Hook::OnHook || !m.row(r).digits.isEmpty())
                return false;
        return true;
    }

    const ordelsim::Bytes block = busyLineBlock(FullReadMessages);
    std::unique_ptr<ordelsim::Exchange> exchange;
    QTemporaryDir dir;
    SystemClock clock;
    std::unique_ptr<MonitorSession> session;
    bool started = false;
    int reports = 0;
};

std::unique_ptr<Line> g_line;

Line &line()
{
    if (!g_line)
        g_line = std::make_unique<Line>();
    return *g_line;
}

void BM_AssembleFullRead(benchmark::State &state)
{
    const ordelsim::Bytes block = busyLineBlock(FullReadMessages);
    const QByteArray bytes(reinterpret_cast<const char *>(block.data()), static_cast<qsizetype>(block.size()));
    FrameAssembler assembler;
    std::size_t events = 0;
    for (auto _ : state) {
        const FrameAssembler::Output out = assembler.feed(bytes);
        events = out.events.size();
        benchmark::DoNotOptimize(out.events.data());
    }
    if (events != FullReadMessages || assembler.noiseBytes() != 0)
        state.SkipWithError("the block did not come out as one event per message");
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FullReadBytes);
}
BENCHMARK(BM_AssembleFullRead)->Unit(benchmark::kMicrosecond);

// The assembler and the rules on a full read, as a tick applies it; the clock is read
// when a call starts and ends.
void assembleAndApply(benchmark::State &state, const Clock &clock)
{
    const ordelsim::Bytes block = busyLineBlock(FullReadMessages);
    const QByteArray bytes(reinterpret_cast<const char *>(block.data()), static_cast<qsizetype>(block.size()));
    FrameAssembler assembler;
    ExtensionRules rules(clock);
    std::size_t events = 0;
    for (auto _ : state) {
        const FrameAssembler::Output out = assembler.feed(bytes);
        for (const ExchangeEvent &event : out.events)
            benchmark::DoNotOptimize(rules.apply(event, true));
        events = out.events.size();
    }
    if (events != FullReadMessages || !Line::rowsIdle(rules))
        state.SkipWithError("the events were not all applied, or a row was left busy");
    state.counters["events"] = static_cast<double>(events);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FullReadBytes);
}

// The program as it runs: the system clock gives the call times.
void BM_AssembleAndApply(benchmark::State &state)
{
    const SystemClock clock;
    assembleAndApply(state, clock);
}
BENCHMARK(BM_AssembleAndApply)->Unit(benchmark::kMicrosecond);

void BM_AssembleAndApply_StillClock(benchmark::State &state)
{
    const StillClock clock;
    assembleAndApply(state, clock);
}
BENCHMARK(BM_AssembleAndApply_StillClock)->Unit(benchmark::kMicrosecond);

void BM_MonitorTickFullRead(benchmark::State &state)
{
    Line &l = line();
    if (!l.started) {
        state.SkipWithError("the session did not start");
        return;
    }
    for (auto _ : state) {
        // The exchange fills the line outside the measured time; the tick then finds a
        // full read waiting, as it does when the line has been busy for 2 s.
        if (!l.sendFullRead()) {
            state.SkipWithError("the full read did not arrive");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        l.session->tick();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // No event loop runs here; keep the next tick from firing inside a later read.
        l.session->stopCycle();
        if (l.link().lastReceived().size() != FullReadBytes || l.session->monitor().assembler().pendingBytes() != 0
            || l.session->state() != MonitorSession::State::Up) {
            state.SkipWithError("the tick did not take exactly one full read");
            return;
        }
    }
    if (!Line::rowsIdle(l.session->monitor()) || l.reports > 0)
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
