// ordel-sim: a simulated Ordel exchange at the other end of a serial line.

#include "DaverurVersion.h"
#include "OrdelExchange.h"
#include "Scenario.h"
#include "StandardDescriptors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ordelsim;
using std::chrono::milliseconds;

namespace {

// A raw string, so the backslashes and quotes in the examples need no escaping; the only sequence
// the text may not contain is a closing parenthesis directly followed by a double quote. Nothing
// ties it to parseArgs or to the return values of main, so a new option, default or exit status
// has to be changed here by hand as well.
const char kHelp[] = R"(Usage: ordel-sim [OPTIONS]

A simulated Ordel exchange for the line monitor: it opens a pseudo-terminal (or a
real serial device), answers the switch into diagnostic mode and then reports what
happens on the extensions 21..28 as event messages, at 9600 baud 8N1.

The device path is printed alone on the first line of standard output. Progress goes
to standard error. Events are played once the monitor has switched the exchange into
diagnostic mode (a script that begins with waitdiag decides itself how long to wait);
events that fall while it is in normal mode are dropped, as the exchange is silent
then. Without --script or --office-day it only answers the mode
switches and sends nothing. It ends at the end of the script, once everything is
sent (waiting up to 3 s for the monitor to read the last bytes), or on SIGINT or
SIGTERM.

Options:
  --device PATH        use a real serial device (null-modem cable) instead of a pty
  --access-code HEX    the diagnostic-mode access code, six hex digits; the default is
                       $DAVERUR_DIAG_ACCESS_CODE, else 4F5244 (it must match the monitor)
  --script FILE        play a scenario file; '-' reads it from standard input
  --office-day         play a random office day, endless unless --calls is given
  --calls N            number of calls of the office day
  --seed N             seed of the office day (default 1); the same seed, the same day
  --flood              send as fast as the line takes instead of at 9600 baud
  --fifo               at 9600 baud, but hand the bytes over in groups of up to 16, as
                       a UART with a receive FIFO does (default: one byte at a time)
  --noise              with --office-day: 1 to 5 stray bytes in most pauses, also
                       while other calls dial (never 03 DD, so no message is touched)
  --old-firmware       report dialled digits in the second data byte (third always 0)
  --record FILE        append every received byte to FILE: ms since start, hex value
  --link PATH          also create a symbolic link PATH to the device (replaces an
                       existing link, removed at the end)
  --group NAME         give the pty to the group NAME, mode 0660, so that a service
                       user in that group can open it (e.g. dialout for daverurd)
  --print-script       print the scenario (script or office day) as script text and
                       exit without opening a line
  --quiet              no progress on standard error
  --stats              once a second, and at the end, a line on standard error
                       "[seconds] stats: N bytes sent, M received" (even with --quiet),
                       to show the rate the line achieved
  -h, --help           this text
  --version            the program's name and version

Scenario scripts, one command per line, '#' starts a comment; extensions are 21..28:
  wait MS                  pause
  waitdiag [MS]            wait for diagnostic mode (at most MS ms, else exit 1)
  sync                     wait until all calls started so far have ended
  lift EXT | hangup EXT    handset off / on the cradle
  attach SOURCE EXT        digit source 2..4 attached to the extension
  release SOURCE EXT       the source released
  digit SOURCE VALUE       digit on source 0..2 (0..9, 0 sent as 10; 10..255 sent raw)
  dial EXT DIGITS          digits on the source attached to EXT, 120 ms apart
  call EXT DIGITS [TALK]   a whole call in the background: free source, attach, lift,
                           dial, talk TALK ms (default 2000), hang up, release; '-' for
                           no digits. At most three calls dial at once (three sources).
  event TYPE PARAM V1 V2   any event message 03 DD TYPE PARAM 83 V1 V2 00
  raw HEX                  bytes as they are, in any mode (e.g. raw 03DD0301)
  noise N                  N random bytes (stray bytes on the line) that never contain
                           03 DD nor end in 03, so they never look like a message
  repeat N ... end         the lines in between N times

Events at the same moment go out in the order of the script. Numbers are decimal or
0x-hex.

Examples:
  ordel-sim --office-day --calls 20 --link /tmp/ordel
      DAVERUR_SERIAL_DEVICE=/tmp/ordel daverur
  sudo ordel-sim --office-day --link /run/ordel --group dialout
      for the service daverurd, with DAVERUR_SERIAL_DEVICE=/run/ordel
  ordel-sim --script busy-morning.txt --record received.txt
  printf 'waitdiag\ncall 23 0301234 3000\n' | ordel-sim --script -
  ordel-sim --device /dev/ttyUSB0 --office-day --seed 7

Exit status: 0 at the end of the script or on a signal, 1 when the line fails or
the monitor never switched to diagnostic mode in a waitdiag, 2 for bad options or a
bad script.
)";

// Set by the signal handler and never set back. play polls it between short waits and also hands
// its address to the runner, so one signal ends whichever loop is active.
std::atomic<bool> g_stop{false};

// Only stores the flag, since little else is allowed inside a signal handler. Messages, joining
// the watcher thread and removing the link all happen later on the normal way out of main.
extern "C" void onSignal(int)
{
    g_stop = true;
}

// Carries a complete message from parseCount or parseArgs to main, which prints it with a pointer
// to --help and returns 2. It does not derive from std::exception, so it needs a catch clause of
// its own.
struct UsageError {
    std::string message;
};

// The command line as parseArgs leaves it. The combinations parseArgs refuses need no further
// check later, for instance flood together with fifo, or a link name taken by something other than
// a symbolic link.
struct Config {
    std::string device;
    // Empty only while parsing: before parseArgs returns it is filled from the option, the
    // environment or the default, so main may dereference it.
    std::optional<std::array<std::uint8_t, 3>> accessCode;
    std::string script;
    bool officeDay = false;
    // Empty means no limit, which play turns into an endless office day; a given number is at
    // least 1.
    std::optional<long> calls;
    std::uint64_t seed = 1;
    bool flood = false;
    bool fifo = false;
    bool noise = false;
    bool oldFirmware = false;
    std::string record;
    std::string link;
    std::string group;
    bool printScript = false;
    bool quiet = false;
    bool stats = false;
};

// Accepts a decimal number only if strtol used up the whole text: "12x" leaves end on the x and is
// refused, and a number too large for long sets errno. The test for an empty value is needed
// because strtol returns 0 for it with end already on the terminator, which would pass when min is
// 0.
long parseCount(const std::string &option, const std::string &value, long min)
{
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || n < min)
        throw UsageError{option + " needs a whole number of at least " + std::to_string(min) + ", not \"" + value + "\""};
    return n;
}

// Reads the options from left to right, a later one overriding an earlier one of the same name,
// and checks combinations only after the loop so that the order on the command line does not
// matter. --help and --version exit at once, so whatever follows them is not looked at.
Config parseArgs(int argc, char **argv)
{
    Config c;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and advances it, so the loop goes on behind the value. Call it
        // exactly once per option; the next argument is taken whatever it looks like, which lets
        // "-" through as a script name.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::cout << kHelp;
            std::exit(0);
        } else if (arg == "--version") {
            std::cout << "ordel-sim " << DaverurVersion << '\n';
            std::exit(0);
        } else if (arg == "--device") {
            c.device = value();
        } else if (arg == "--access-code") {
            // A missing value throws UsageError inside this block too; it is not an
            // invalid_argument, so it passes through unchanged and does not get the prefix twice.
            try {
                c.accessCode = parseAccessCode(value());
            } catch (const std::invalid_argument &e) {
                throw UsageError{std::string("--access-code: ") + e.what()};
            }
        } else if (arg == "--script") {
            c.script = value();
        } else if (arg == "--office-day") {
            c.officeDay = true;
        } else if (arg == "--calls") {
            c.calls = parseCount(arg, value(), 1);
        } else if (arg == "--seed") {
            // The minimum of 0 keeps a negative number from turning into a huge unsigned seed.
            c.seed = static_cast<std::uint64_t>(parseCount(arg, value(), 0));
        } else if (arg == "--flood") {
            c.flood = true;
        } else if (arg == "--fifo") {
            c.fifo = true;
        } else if (arg == "--noise") {
            c.noise = true;
        } else if (arg == "--old-firmware") {
            c.oldFirmware = true;
        } else if (arg == "--record") {
            c.record = value();
        } else if (arg == "--link") {
            c.link = value();
        } else if (arg == "--group") {
            c.group = value();
        } else if (arg == "--print-script") {
            c.printScript = true;
        } else if (arg == "--quiet") {
            c.quiet = true;
        } else if (arg == "--stats") {
            c.stats = true;
        } else {
            throw UsageError{"unknown option \"" + arg + "\""};
        }
    }
    if (!c.script.empty() && c.officeDay)
        throw UsageError{"--script and --office-day exclude each other"};
    if (c.calls && !c.officeDay)
        throw UsageError{"--calls goes with --office-day"};
    if (c.noise && !c.officeDay)
        throw UsageError{"--noise goes with --office-day (a script says itself where noise goes)"};
    if (c.flood && c.fifo)
        throw UsageError{"--flood and --fifo exclude each other"};
    if (c.printScript && c.officeDay && !c.calls)
        throw UsageError{"--print-script needs --calls for an office day (it is endless otherwise)"};
    // The option wins over the environment, and the environment over the default. The variable is
    // read only when the option is absent, so a malformed one does not get in the way of an
    // explicit code; set but empty counts as not set.
    if (!c.accessCode) {
        if (const char *env = std::getenv("DAVERUR_DIAG_ACCESS_CODE"); env && *env) {
            try {
                c.accessCode = parseAccessCode(env);
            } catch (const std::invalid_argument &e) {
                throw UsageError{std::string("DAVERUR_DIAG_ACCESS_CODE: ") + e.what()};
            }
        } else {
            c.accessCode = Options{}.accessCode;
        }
    }
    if (!c.group.empty() && !c.device.empty())
        throw UsageError{"--group goes with the pseudo-terminal, not with --device"};
    // main removes whatever bears this name before it creates the link, so an ordinary file or a
    // directory is refused here. lstat looks at the link itself and not at its target, so a link
    // left dangling by an earlier run is accepted, and so is a name that does not exist.
    if (!c.link.empty()) {
        struct stat st{};
        if (::lstat(c.link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
            throw UsageError{"--link: \"" + c.link + "\" exists and is not a symbolic link"};
    }
    return c;
}

// Prints progress lines stamped with the seconds since it was constructed. The same starting point
// serves the statistics and the record file, so times from all three can be compared. It is called
// from the main thread and the watcher's; each line is a single fprintf, which keeps two lines
// from running into each other.
class Progress {
public:
    explicit Progress(bool quiet) : m_quiet(quiet), m_start(SteadyClock::now()) {}
    SteadyClock::time_point start() const { return m_start; }

    void operator()(const std::string &text) const
    {
        if (m_quiet)
            return;
        const double s = std::chrono::duration<double>(SteadyClock::now() - m_start).count();
        std::fprintf(stderr, "[%9.3f] %s\n", s, text.c_str());
    }

private:
    bool m_quiet;
    SteadyClock::time_point m_start;
};

// Follows the exchange from a thread of its own: reports mode switches and appends
// received bytes to the record file.
class Watcher {
public:
    Watcher(Exchange &exchange, const Progress &progress, std::ofstream *record, bool stats)
        : m_exchange(exchange), m_progress(progress), m_record(record), m_stats(stats), m_thread([this] { run(); })
    {
    }
    // The order matters: the thread must have ended before the last catchUp, and the final
    // statistics come after it so that they count the last bytes. The join can take about 100 ms,
    // the timeout of the wait in run.
    ~Watcher()
    {
        m_done = true;
        m_thread.join();
        catchUp(); // what came in at the very end
        if (m_stats)
            printStats();
    }

    // Reports and records what has happened up to now, so that what is printed next
    // comes after it.
    void catchUp()
    {
        // step runs in the watcher's thread and, through play, in the main thread. The lock keeps
        // the two from fetching the same bytes twice or mixing their lines in the record file.
        std::lock_guard lock(m_mutex);
        step();
    }

private:
    void run()
    {
        auto nextStats = m_progress.start() + std::chrono::seconds(1);
        auto nextExclusiveCheck = m_progress.start();
        while (!m_done) {
            // Asks for one byte more than has been taken so far, so a new byte ends the wait
            // early. The timeout bounds how long a mode switch without further bytes, the
            // statistics or the end of the thread can go unnoticed.
            m_exchange.waitForReceived(m_next + 1, milliseconds(100));
            catchUp();
            if (SteadyClock::now() >= nextExclusiveCheck) {
                if (m_exchange.releaseAbandonedExclusiveUse())
                    m_progress("the monitor ended without closing the line: its exclusive use is released");
                // Counted from now, unlike nextStats, which advances by exact seconds from the
                // start: here only the distance between two checks matters, while the statistics
                // should not drift.
                nextExclusiveCheck = SteadyClock::now() + milliseconds(500);
            }
            if (m_stats && SteadyClock::now() >= nextStats) {
                printStats();
                nextStats += std::chrono::seconds(1);
            }
        }
    }

    // Each line carries its own time, so a rate over any two lines is exact whatever
    // the wake-up jitter of this thread.
    void printStats()
    {
        // Takes the mutex itself, and std::mutex is not recursive, so this must not be called from
        // step or anywhere else the lock is held.
        std::lock_guard lock(m_mutex);
        const double s = std::chrono::duration<double>(SteadyClock::now() - m_progress.start()).count();
        std::fprintf(stderr, "[%9.3f] stats: %zu bytes sent, %zu received\n", s, m_exchange.bytesSent(), m_next);
    }

    // Call with m_mutex held. It compares the mode with the one seen last time and reports only a
    // difference, then takes the bytes received since the previous call.
    void step()
    {
        const bool diag = m_exchange.inDiagMode();
        if (diag != m_diag) {
            m_diag = diag;
            m_progress(diag ? "the monitor switched to diagnostic mode" : "the monitor switched to normal mode");
        }
        const auto bytes = m_exchange.receivedFrom(m_next);
        // Advanced even without a record file, because the statistics print m_next as the number
        // of bytes received.
        m_next += bytes.size();
        if (!m_record || bytes.empty())
            return;
        char line[64];
        for (const ReceivedByte &b : bytes) {
            const double ms = std::chrono::duration<double, std::milli>(b.at - m_progress.start()).count();
            // A byte 03 received 1234.5 ms after the start becomes "1234.500 03", padded on the
            // left so that the time fills twelve columns.
            std::snprintf(line, sizeof line, "%12.3f %02X\n", ms, b.value);
            *m_record << line;
        }
        // Flushed after each batch, so the file can be followed while the simulator runs and keeps
        // its lines if the process is killed.
        m_record->flush();
    }

    Exchange &m_exchange;
    const Progress &m_progress;
    std::ofstream *m_record;
    bool m_stats;
    std::mutex m_mutex;
    // Index of the next byte to fetch, and so also the number of bytes taken so far.
    std::size_t m_next = 0;
    bool m_diag = false;
    std::atomic<bool> m_done{false};
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread uses all the others as soon as it starts.
    std::thread m_thread;
};

std::string describe(const PlayedCall &c)
{
    return "call on " + std::to_string(c.extension) + " to " + (c.digits.empty() ? std::string("(nothing)") : c.digits) +
           " (source " + std::to_string(c.source) + ")";
}

// Plays what the configuration asks for and returns the exit status of the program. Being stopped
// by a signal gives 0, unless a run has already reported a failure.
int play(Exchange &exchange, const Config &config, const std::optional<Scenario> &script, const Progress &progress,
         Watcher &watcher)
{
    if (!script && !config.officeDay) {
        progress("no scenario: answering mode switches only; stop with Ctrl-C");
        // The exchange answers mode switches without help from this thread, which only has to
        // notice the stop flag.
        while (!g_stop)
            std::this_thread::sleep_for(milliseconds(50));
        return 0;
    }

    // A script that begins with waitdiag says itself how long the monitor may take.
    const bool scriptWaits = script && !script->steps.empty() && script->steps.front().kind == Step::Kind::WaitDiag;
    progress("waiting for the monitor to switch to diagnostic mode");
    // Waits in slices of 50 ms because the signal handler does no more than set a flag. When the
    // script begins with waitdiag the condition is false at once and the runner does the waiting.
    while (!scriptWaits && !exchange.waitForDiagMode(true, milliseconds(50)))
        if (g_stop)
            return 0;
    // This thread may learn of the switch before the watcher does; catching up puts the message
    // about it ahead of the first "started" line.
    watcher.catchUp();

    // The rest keeps its defaults: real time, and at the end of each run a wait of up to 60 s
    // until everything is written to the line.
    RunOptions run;
    run.stop = &g_stop;
    run.onCall = [&](const PlayedCall &c, bool ended) { progress((ended ? "ended  " : "started ") + describe(c)); };

    // Turns the result of a run into an exit status. Unsent bytes count as a failure only for a
    // run that finished, since a stopped one naturally leaves some behind. Failures go straight to
    // standard error and so appear even with --quiet; dropped events are merely mentioned and do
    // not change the status.
    const auto report = [&](const RunResult &r) {
        if (r.status == RunResult::Status::DiagTimeout) {
            std::fprintf(stderr, "ordel-sim: the monitor did not switch to diagnostic mode in time\n");
            return 1;
        }
        if (r.status == RunResult::Status::Finished && !r.allSent) {
            std::fprintf(stderr, "ordel-sim: the line did not take all bytes (%zu still waiting)\n", exchange.pendingBytes());
            return 1;
        }
        if (r.eventsDropped > 0)
            progress(std::to_string(r.eventsDropped) + " events dropped while in normal mode");
        return 0;
    };

    if (script) {
        const int rc = report(runScenario(exchange, *script, run));
        if (rc != 0 || g_stop)
            return rc;
    } else {
        // One generator for all batches, as its state is what makes them continue the same day; a
        // new one per batch would repeat the first calls.
        OfficeDay day(config.seed, config.noise);
        // -1 stands for endless: it is never reduced, so it never reaches 0. With --calls 2500 the
        // batches are 1000, 1000 and 500; an endless day is generated ten calls at a time.
        long left = config.calls.value_or(-1);
        while (!g_stop && left != 0) {
            const int batch = left < 0 ? 10 : static_cast<int>(std::min(left, 1000L));
            if (left > 0)
                left -= batch;
            const int rc = report(runScenario(exchange, day.nextCalls(batch), run));
            if (rc != 0)
                return rc;
        }
        if (g_stop)
            return 0;
    }
    progress("scenario played");
    // Written to the line does not yet mean read at the other end, and the exchange is destroyed
    // soon after this. The result is ignored: a monitor that has stopped reading does not turn a
    // played scenario into a failure.
    exchange.waitUntilDelivered(milliseconds(3000));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before anything is opened: a newly opened file gets the lowest free descriptor,
    // so with standard output or error closed, a record file or the line could end up receiving
    // the messages.
    if (!makeStandardDescriptorsValid())
        return 1;
    Config config;
    std::optional<Scenario> script;
    try {
        config = parseArgs(argc, argv);
        if (!config.script.empty())
            script = loadScenario(config.script);
        // The plan itself is discarded; what counts is the ScenarioError it may throw, which ends
        // the program with status 2.
        if (script)
            planScenario(*script, config.oldFirmware); // refuse an unplayable script before opening anything
    } catch (const UsageError &e) {
        std::fprintf(stderr, "ordel-sim: %s\nTry 'ordel-sim --help'.\n", e.message.c_str());
        return 2;
    } catch (const ScenarioError &e) {
        if (e.line() > 0)
            std::fprintf(stderr, "ordel-sim: %s: %s\n", config.script == "-" ? "standard input" : config.script.c_str(), e.what());
        else
            std::fprintf(stderr, "ordel-sim: %s\n", e.what());
        return 2;
    }

    if (config.printScript) {
        std::cout << formatScenario(script ? *script
                                           : OfficeDay(config.seed, config.noise).nextCalls(static_cast<int>(*config.calls)));
        return 0;
    }

    std::ofstream record;
    if (!config.record.empty()) {
        // Opened for appending, so earlier runs stay in the file, but the times start again near
        // zero with each run.
        record.open(config.record, std::ios::app);
        if (!record) {
            std::fprintf(stderr, "ordel-sim: cannot open %s: %s\n", config.record.c_str(), std::strerror(errno));
            return 1;
        }
    }

    // Installed before the line and the link exist, so that a signal from here on leads through
    // the clean-up at the end of main. While a script is still being read from standard input,
    // Ctrl-C ends the program directly.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // If the reader of standard output or error goes away, writing to it then fails with an error
    // instead of killing the process, and the link is still removed at the end.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    options.accessCode = *config.accessCode;
    options.pacing = config.flood ? Pacing::Flood : config.fifo ? Pacing::Fifo : Pacing::LineRate;
    options.oldFirmware = config.oldFirmware;

    std::unique_ptr<Exchange> exchange;
    try {
        exchange = config.device.empty() ? Exchange::createPty(options) : Exchange::attach(config.device, options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ordel-sim: %s\n", e.what());
        return 1;
    }

    if (!config.group.empty()) {
        // An unknown name returns 2 like any other bad option, although it is noticed only once
        // the pty exists.
        const ::group *group = ::getgrnam(config.group.c_str());
        if (!group) {
            std::fprintf(stderr, "ordel-sim: --group: there is no group %s\n", config.group.c_str());
            return 2;
        }
        const std::string path = exchange->devicePath();
        // A user id of -1 leaves the owner as it is. If chown fails chmod is not tried, so errno
        // belongs to the call that failed.
        if (::chown(path.c_str(), static_cast<uid_t>(-1), group->gr_gid) != 0 || ::chmod(path.c_str(), 0660) != 0) {
            std::fprintf(stderr, "ordel-sim: cannot give %s to the group %s: %s\n", path.c_str(), config.group.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    // symlink does not replace an existing name, hence the unlink first. Its result is not
    // checked: a missing name is fine, and any other obstacle shows up as an error from symlink.
    if (!config.link.empty()) {
        ::unlink(config.link.c_str());
        if (::symlink(exchange->devicePath().c_str(), config.link.c_str()) != 0) {
            std::fprintf(stderr, "ordel-sim: cannot create the link %s: %s\n", config.link.c_str(), std::strerror(errno));
            return 1;
        }
    }

    // Printed only after the group and the link are in place, so a program waiting for this line
    // can open either path at once. endl flushes, which matters when standard output is a pipe.
    std::cout << exchange->devicePath() << std::endl;

    const Progress progress(config.quiet);
    progress("exchange on " + exchange->devicePath() + ", access code " +
             toHex({options.accessCode[0], options.accessCode[1], options.accessCode[2]}));
    int rc;
    {
        // The inner block ends the watcher before the closing messages and before the exchange,
        // progress and record it refers to are destroyed.
        Watcher watcher(*exchange, progress, record.is_open() ? &record : nullptr, config.stats);
        rc = play(*exchange, config, script, progress, watcher);
    }
    if (g_stop)
        progress("stopped");
    if (!config.link.empty()) {
        // Only our own link: another simulator may have taken the name over meanwhile.
        char target[4096];
        // readlink does not terminate the text, so the string is built from the length it returns.
        // It returns -1 if the name is gone or is no longer a link, and then nothing is removed.
        const ssize_t n = ::readlink(config.link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == exchange->devicePath())
            ::unlink(config.link.c_str());
    }
    return rc;
}
