#pragma once

// Scenarios for the simulated exchange: a small line-oriented script of what happens on
// the extensions, a planner that lays it out on a time line, a runner that plays it, and
// the generator of a random office day.
//
// The script language, one command per line; '#' starts a comment, blank lines are
// ignored, numbers are decimal or 0x-hex. Extensions are the internal numbers 21..28
// (row 0..7 on the wire). Everything but raw and noise goes out as event messages,
// which the exchange drops while it is not in diagnostic mode.
//
//   wait MS                  pause the script
//   waitdiag [MS]            wait until the monitor has switched the exchange into
//                            diagnostic mode; at most MS ms (the run then ends with
//                            DiagTimeout), without MS for as long as it takes. The script's
//                            clock stands still meanwhile, calls in progress included.
//   sync                     pause until every call started so far has ended
//   lift EXT | hangup EXT    hook event, handset off / on the cradle
//   attach SOURCE EXT        digit source 2..4 attached to the extension
//   release SOURCE EXT       the source released again
//   digit SOURCE VALUE       a dialled digit on source 0..2: 0..9 (0 goes out as 10), or a
//                            raw value 10..255 that goes out as it is
//   dial EXT DIGITS          the digits on the source that 'attach' gave the extension,
//                            one every 120 ms; the script goes on after the last one
//   call EXT DIGITS [TALK]   a whole call, played alongside the rest of the script: it
//                            takes a free digit source, attaches it, lifts, dials, talks
//                            for TALK ms (default 2000), hangs up and releases the source.
//                            DIGITS '-' dials nothing. A call waits for its extension and
//                            for a free source (there are three) when they are in use.
//   event TYPE PARAM V1 V2   any event message 03 DD TYPE PARAM / 83 V1 V2 00
//   raw HEX                  bytes as they are, sent in any mode, e.g. raw 03DD0301
//   noise N                  N random bytes (stray bytes on the line) in which 03 is never
//                            followed by DD and that never end in 03
//   repeat N ... end         the lines in between, N times (may be nested)
//
// Digit sources: the source attached as S (2..4) dials as S - 2 (0..2).

#include "OrdelExchange.h"

#include <functional>
#include <random>
#include <stdexcept>
#include <string_view>

namespace ordelsim {

inline constexpr int kFirstExtension = 21;
inline constexpr int kLastExtension = 28;
inline constexpr int kFirstAttachSource = 2; // attach/release sources 2..4
inline constexpr int kAttachSources = 3;

// How a 'call' is laid out in time.
struct CallTiming {
    std::chrono::milliseconds liftAfterAttach{50};
    std::chrono::milliseconds firstDigitAfterLift{300};
    std::chrono::milliseconds betweenDigits{120}; // also the pace of 'dial'
    std::chrono::milliseconds releaseAfterHangup{50};
    std::chrono::milliseconds defaultTalk{2000};
    // A call that had to wait for its extension or a source starts this long after they
    // became free.
    std::chrono::milliseconds gapAfterWaiting{100};
};
inline constexpr CallTiming kCallTiming{};

struct Step {
    enum class Kind { Wait, WaitDiag, Sync, Lift, Hangup, Attach, Release, Digit, Dial, Call, Event, Raw, Noise };
    Kind kind = Kind::Wait;
    int extension = 0;                        // Lift, Hangup, Attach, Release, Dial, Call
    int source = 0;                           // Attach, Release (2..4), Digit (0..2)
    int value = 0;                            // Digit: the digit or raw value; Noise: byte count
    std::array<int, 4> event{};               // Event: type, parameter, v1, v2
    std::string digits;                       // Dial, Call
    std::chrono::milliseconds duration{0};    // Wait; WaitDiag (0: no limit); Call: talk time
    Bytes bytes;                              // Raw
    int line = 0;                             // line in the script, 0 when generated
    std::string text;                         // the line as written
};

struct Scenario {
    std::vector<Step> steps;
    std::uint64_t noiseSeed = 1; // makes 'noise' the same bytes on every run
};

// A script that cannot be parsed or planned; what() reads "line 7: \"lift 29\": ...".
class ScenarioError : public std::runtime_error {
public:
    ScenarioError(int line, const std::string &text, const std::string &reason);
    int line() const { return m_line; }

private:
    int m_line;
};

Scenario parseScenario(std::string_view script);
// Reads a script file, or standard input for "-". Throws ScenarioError (line 0) when the
// file cannot be read.
Scenario loadScenario(const std::string &path);
// Writes the steps back as script text (repeat blocks come out unrolled).
std::string formatScenario(const Scenario &scenario);

struct PlayedCall {
    int extension = 0;
    std::string digits;
    int source = 0; // the attach source 2..4; it dials as source - 2
    std::chrono::milliseconds talk{0};
    std::chrono::milliseconds plannedStart{0}; // attach, on the scenario's time line
    std::chrono::milliseconds plannedEnd{0};   // release
    int line = 0;
    // Filled in by the runner.
    SteadyClock::time_point started{}; // its first event was handed to the exchange
    SteadyClock::time_point ended{};   // its last event was handed to the exchange
    bool finished = false;             // every event of the call was played
    int droppedEvents = 0;             // events the exchange dropped (not in diagnostic mode)
};

struct PlannedAction {
    enum class Kind { Event, Raw, WaitDiag };
    std::chrono::milliseconds at{0}; // on the scenario's time line
    Kind kind = Kind::Event;
    Bytes bytes;                     // Event, Raw
    std::chrono::milliseconds timeout{0}; // WaitDiag, 0: no limit
    int call = -1;                   // index into Plan::calls, -1 when not part of a call
    int line = 0;
};

struct Plan {
    std::vector<PlannedAction> actions; // in the order they are played
    std::vector<PlayedCall> calls;      // in the order they start
};

// Lays the scenario out on a time line: what goes on the wire when, calls interleaved,
// each call on a source that is free at the time. Throws ScenarioError for a script
// that is well formed but cannot be played (dial without an attached source, attach of
// a source in use, no source left for a call).
Plan planScenario(const Scenario &scenario, bool oldFirmware = false);

struct RunOptions {
    // 1.0 plays in real time, 0.5 twice as fast, 0 without any pause. waitdiag always
    // waits for the real thing.
    double timeScale = 1.0;
    const std::atomic<bool> *stop = nullptr; // set it from any thread to end the run
    // At the end, wait until the exchange has written everything to the line.
    bool waitUntilSent = true;
    std::chrono::milliseconds sendTimeout{60000};
    // Called in the runner's thread when a call starts (ended == false) and ends.
    std::function<void(const PlayedCall &, bool ended)> onCall;
};

struct RunResult {
    enum class Status { Finished, Stopped, DiagTimeout };
    Status status = Status::Finished;
    std::vector<PlayedCall> calls; // the calls that started, in the order they started
    std::size_t eventsQueued = 0;
    std::size_t eventsDropped = 0;
    bool allSent = false; // the exchange had written everything when the run ended
};

// Plays in the caller's thread and returns when the scenario has been played, the stop
// flag was set, or a waitdiag timed out.
RunResult runPlan(Exchange &exchange, const Plan &plan, const RunOptions &options = {});
RunResult runScenario(Exchange &exchange, const Scenario &scenario, const RunOptions &options = {});

// A random but plausible day at the office: calls on random extensions to internal
// (21..28) and external numbers (0 and 2..11 more digits), talks of a few seconds, pauses
// of various lengths, often overlapping. The same seed gives the same day; successive
// batches continue the same day.
//
// A noisy day has 1 to 5 stray bytes in most pauses, which fall between the messages of
// calls in progress too; its calls are the same as those of the quiet day of that seed.
class OfficeDay {
public:
    explicit OfficeDay(std::uint64_t seed, bool noisy = false);
    Scenario nextCalls(int calls);

private:
    int below(int n); // uniform in 0..n-1
    int between(int lo, int hi);
    std::mt19937_64 m_random;
    std::mt19937_64 m_noiseRandom;
    std::uint64_t m_seed;
    bool m_noisy;
    int m_batch = 0;
};

Scenario officeDay(std::uint64_t seed, int calls);

} // namespace ordelsim
