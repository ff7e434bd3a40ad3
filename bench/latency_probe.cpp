// How long after the exchange finished sending an event its row shows it: the whole
// program runs in this process on the offscreen platform, with its real 200 ms timer,
// against the simulated exchange at 9600 baud. Hook events go out at random moments,
// one at a time; for each, the time from the exchange writing its last byte to the
// monitor's rowChanged for that row (after the window has updated the row) is taken.
//
//   daverur_latency [--events N] [--seed N] [--max-gap MS] [--verbose]

#include "Clock.h"
#include "DaverurProgram.h"
#include "Environment.h"
#include "OrdelExchange.h"
#include "BenchEnvironment.h"
#include "QuietPrompts.h"
#include "RandomHookEvents.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Clock_ = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Options {
    int events = 50;
    unsigned seed = 1;
    int maxGapMs = 400; // random pause before each event, 0..maxGap
    bool verbose = false;
};

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr, "daverur_latency: %s\nusage: daverur_latency [--events N] [--seed N] [--max-gap MS] [--verbose]\n", why);
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto number = [&](int min) {
            if (i + 1 >= argc)
                usage((a + " needs a value").c_str());
            char *end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < min)
                usage((a + " needs a whole number of at least " + std::to_string(min)).c_str());
            return static_cast<int>(v);
        };
        if (a == "--events")
            o.events = number(1);
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(number(0));
        else if (a == "--max-gap")
            o.maxGapMs = number(0);
        else if (a == "--verbose")
            o.verbose = true;
        else
            usage(("unknown option " + a).c_str());
    }
    return o;
}

// The hand-over between the thread that plays the exchange and the program's thread.
struct Probe {
    std::mutex mutex;
    std::condition_variable seen;
    int row = -1; // the row whose change is awaited, -1 when none
    int state = 0;
    std::optional<Clock_::time_point> shownAt;
};

double ms(Clock_::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const Options options = parse(argc, argv);
    QApplication app(argc, argv);

    QTemporaryDir config;
    QTemporaryDir cwd;
    if (!config.isValid() || !cwd.isValid()) {
        std::fprintf(stderr, "daverur_latency: no temporary directory\n");
        return 1;
    }
    {
        // The settings file as the configuration program leaves it, with the shortest delays.
        QFile f(QDir(config.path()).filePath(QStringLiteral("ordel3.ini")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("#\r\n[Settings]\r\nPORT=COM2:\r\nRDELAY=1\r\nWDELAY=1\r\n[Basics]\r\nLANG=GERMAN\r\n"
                "[Devices]\r\nDEVICE-0;=Empfang\r\nDEVICE-1;=Chef\r\nDEVICE-2;=Fax\r\nDEVICE-3;=Lager\r\n"
                "DEVICE-4;=Buero 4\r\nDEVICE-5;=Buero 5\r\nDEVICE-6;=Werkstatt\r\nDEVICE-7;=Kueche\r\n"
                "[Version]\r\nVERSION=3.02 '95\r\n[End]\r\n");
    }
    // Daily capture files would go to the current directory.
    QDir::setCurrent(cwd.path());

    auto exchange = ordelsim::Exchange::createPty(); // paced at 9600 baud
    const Environment env = benchEnvironment(config.path(), cwd.path(), exchange->devicePath());

    QuietPrompts prompts;
    SystemClock clock;
    auto program = std::make_unique<DaverurProgram>(env, prompts, clock);
    if (!program->load()) {
        std::fprintf(stderr, "daverur_latency: the program did not start\n");
        for (const QString &m : prompts.messages)
            std::fprintf(stderr, "  %s\n", qPrintable(m));
        return 1;
    }
    program->window().show();
    MonitorSession &session = program->session();

    Probe probe;
    // Connected after the window's own slot, so the time is taken once the row is drawn
    // into its widgets.
    QObject::connect(&session, &MonitorSession::rowChanged, &app, [&](int row, const ExtensionRow &shown) {
        const auto now = Clock_::now();
        std::lock_guard lock(probe.mutex);
        if (row == probe.row && static_cast<int>(shown.hook) == probe.state && !probe.shownAt) {
            probe.shownAt = now;
            probe.seen.notify_all();
        }
    });

    std::vector<double> latencies;
    std::vector<double> sendTimes;
    int missed = 0;
    std::atomic<bool> failed = false;
    std::thread exchangeSide([&] {
        if (!exchange->waitForDiagMode(true, 10s)) {
            std::fprintf(stderr, "daverur_latency: the program did not switch the exchange into diagnostic mode\n");
            failed = true;
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        RandomHookEvents events(options.seed, options.maxGapMs);
        for (int i = 0; i < options.events; ++i) {
            const RandomHookEvents::Event next = events.next();
            std::this_thread::sleep_for(next.pause);
            const int row = next.row;
            const int state = next.state;
            {
                std::lock_guard lock(probe.mutex);
                probe.row = row;
                probe.state = state;
                probe.shownAt.reset();
            }
            const auto queued = Clock_::now();
            if (!exchange->sendEvent(ordelsim::frames::hook(row, state))) {
                std::fprintf(stderr, "daverur_latency: the exchange left diagnostic mode\n");
                failed = true;
                break;
            }
            // Woken by the exchange's line thread right after the write of the last byte.
            if (!exchange->waitUntilSent(2s)) {
                failed = true;
                break;
            }
            const auto lastByte = Clock_::now();
            std::unique_lock lock(probe.mutex);
            if (!probe.seen.wait_for(lock, 2s, [&] { return probe.shownAt.has_value(); })) {
                ++missed;
                probe.row = -1;
                continue;
            }
            latencies.push_back(ms(*probe.shownAt - lastByte));
            sendTimes.push_back(ms(lastByte - queued));
            if (options.verbose)
                std::printf("event %3d: row %d -> %d, sent in %6.2f ms, shown %7.2f ms after its last byte\n", i, row,
                            state, sendTimes.back(), latencies.back());
            probe.row = -1;
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });

    QApplication::exec();
    exchangeSide.join();
    session.stopCycle();
    program.reset();
    exchange.reset();

    if (!latencies.empty()) {
        std::vector<double> sorted = latencies;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&](double q) { return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5)]; };
        double sum = 0;
        for (double v : sorted)
            sum += v;
        std::printf("events: %zu shown, %d missed\n", sorted.size(), missed);
        std::printf("latency from the last byte on the line to the row shown (ms):\n");
        std::printf("  min %.2f  median %.2f  mean %.2f  p90 %.2f  max %.2f\n", sorted.front(), at(0.5),
                    sum / static_cast<double>(sorted.size()), at(0.9), sorted.back());
        std::printf("  (one tick is %d ms; the 8 bytes of an event take %.2f ms at 9600 baud)\n", MonitorSession::TickInterval,
                    ms(8 * ordelsim::kLineByteTime));
    }
    for (const QString &m : prompts.messages)
        std::fprintf(stderr, "daverur_latency: the program showed: %s\n", qPrintable(m));
    return failed || missed > 0 || latencies.empty() || !prompts.messages.empty() ? 1 : 0;
}
