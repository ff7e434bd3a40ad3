/*
 * Turns a line-based script, or randomly drawn calls, into timed messages and plays them on the
 * simulated exchange. Work passes through three stages: parseScenario or OfficeDay yields a flat
 * list of steps, planScenario turns the steps into time-sorted actions plus a list of calls, and
 * runPlan sends these against the clock. Planning settles beforehand which digit source a call
 * uses and when its events fall, so the same scenario and firmware setting give the same plan.
 * Script and planning mistakes are thrown as ScenarioError, in runScenario before anything is
 * sent. While playing, a wait for diagnostic mode is the one thing that shifts the timetable.
 */
#include "Scenario.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

namespace ordelsim {

using std::chrono::milliseconds;

// The message takes one of three forms: with a positive line number it quotes line and text,
// without one the text (such as a path) comes before the reason, and with empty text the reason
// stands alone.
ScenarioError::ScenarioError(int line, const std::string &text, const std::string &reason)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": \"" + text + "\": " + reason
                                  : (text.empty() ? reason : text + ": " + reason)),
      m_line(line)
{
}

namespace {

// Bounds the script after its repeats are expanded. Nested repeats multiply, so two levels of
// 100000 around a single command would otherwise ask for 10^10 steps.
constexpr std::size_t kMaxSteps = 1'000'000;

// The carriage return counts as a blank, so scripts with CRLF line ends parse like those with
// plain line feeds.
std::string trim(std::string_view s)
{
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    const auto end = s.find_last_not_of(" \t\r");
    return std::string(s.substr(begin, end - begin + 1));
}

// Stream extraction skips runs of blanks, so the result never holds an empty word; blank input
// gives an empty list.
std::vector<std::string> split(const std::string &s)
{
    std::istringstream in(s);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// One script line cut into words, with checked access to its arguments. The text must hold at
// least one word, since command() takes the front of the list; parseScenario skips blank lines
// before it builds one.
class LineParser {
public:
    // The words are split from the member m_text, because the parameter has been moved from by
    // then. This relies on m_text being declared before m_words.
    LineParser(int line, std::string text) : m_line(line), m_text(std::move(text)), m_words(split(m_text)) {}

    [[noreturn]] void fail(const std::string &reason) const { throw ScenarioError(m_line, m_text, reason); }

    const std::string &command() const { return m_words.front(); }
    std::size_t argCount() const { return m_words.size() - 1; }

    // Has to run before word(i) is used: a missing argument would otherwise surface as
    // std::out_of_range from at(), without the script line that ScenarioError carries.
    void expectArgs(std::size_t min, std::size_t max, const char *usage) const
    {
        if (argCount() < min || argCount() > max)
            fail(std::string("expected ") + usage);
    }

    // Arguments count from 0, and the command itself sits at index 0 of m_words, hence the offset
    // of one.
    const std::string &word(std::size_t i) const { return m_words.at(i + 1); }

    // Accepts decimal or 0x-prefixed hex, and the whole word must be consumed: for "12ms" stol
    // stops after 2 of 4 characters, so the word is refused. The limits lo and hi are both
    // inclusive.
    long number(std::size_t i, long lo, long hi, const char *what) const
    {
        const std::string &w = word(i);
        const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        const std::string digits = hex ? w.substr(2) : w;
        long value = 0;
        std::size_t used = 0;
        try {
            // stol would accept a leading plus sign, so it is ruled out here; used then stays 0
            // and the word is reported as not a number. A minus sign passes and is left to the
            // range check.
            if (!digits.empty() && digits[0] != '+')
                value = std::stol(digits, &used, hex ? 16 : 10);
        } catch (const std::exception &) {
            // stol throws both for text without digits and for values too big for a long; either
            // way the word is reported as not a number.
            used = 0;
        }
        if (used == 0 || used != digits.size())
            fail(std::string(what) + " \"" + w + "\" is not a number");
        if (value < lo || value > hi)
            fail(std::string(what) + " must be " + std::to_string(lo) + ".." + std::to_string(hi));
        return value;
    }

    int extension(std::size_t i) const
    {
        return static_cast<int>(number(i, kFirstExtension, kLastExtension, "extension"));
    }

    // Digits stay a string so that leading zeros and the length survive. With allowNone, a lone
    // "-" stands for an empty string, which could not be written as a word of its own.
    std::string digits(std::size_t i, bool allowNone) const
    {
        const std::string &w = word(i);
        if (allowNone && w == "-")
            return {};
        if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
            fail("digits \"" + w + "\" may hold only 0..9");
        return w;
    }

    // Joins the remaining words without blanks, so "raw 03 DD 0069" yields "03DD0069", and blanks
    // may fall anywhere in the hex text.
    std::string rest(std::size_t from) const
    {
        std::string out;
        for (std::size_t i = from + 1; i < m_words.size(); ++i)
            out += m_words[i];
        return out;
    }

    // Line number and text travel with the step, because some mistakes, such as attaching a busy
    // source, show only in planning and must still point at the script.
    Step step(Step::Kind kind) const
    {
        Step s;
        s.kind = kind;
        s.line = m_line;
        s.text = m_text;
        return s;
    }

private:
    int m_line;
    std::string m_text;
    std::vector<std::string> m_words;
};

// Turns one line into one step, with the command word in any case. It checks argument counts and
// ranges only; whether a source is free or attached depends on earlier steps and is left to
// Planner.
Step parseCommand(const LineParser &p)
{
    using K = Step::Kind;
    const std::string cmd = lower(p.command());
    const long maxMs = 24L * 3600 * 1000;

    if (cmd == "wait") {
        p.expectArgs(1, 1, "wait MS");
        Step s = p.step(K::Wait);
        s.duration = milliseconds(p.number(0, 0, maxMs, "time"));
        return s;
    }
    if (cmd == "waitdiag") {
        p.expectArgs(0, 1, "waitdiag [MS]");
        Step s = p.step(K::WaitDiag);
        // A given time starts at 1 because runPlan takes a timeout of 0 as waiting without limit.
        if (p.argCount() == 1)
            s.duration = milliseconds(p.number(0, 1, maxMs, "time"));
        return s;
    }
    if (cmd == "sync") {
        p.expectArgs(0, 0, "sync");
        return p.step(K::Sync);
    }
    if (cmd == "lift" || cmd == "hangup") {
        p.expectArgs(1, 1, "lift EXT or hangup EXT");
        Step s = p.step(cmd == "lift" ? K::Lift : K::Hangup);
        s.extension = p.extension(0);
        return s;
    }
    if (cmd == "attach" || cmd == "release") {
        p.expectArgs(2, 2, "attach SOURCE EXT or release SOURCE EXT");
        Step s = p.step(cmd == "attach" ? K::Attach : K::Release);
        s.source = static_cast<int>(p.number(0, kFirstAttachSource, kFirstAttachSource + kAttachSources - 1, "source"));
        s.extension = p.extension(1);
        return s;
    }
    if (cmd == "digit") {
        p.expectArgs(2, 2, "digit SOURCE VALUE");
        Step s = p.step(K::Digit);
        // Sources count from 0 here, as in the digit message itself, whereas attach and release
        // count from kFirstAttachSource.
        s.source = static_cast<int>(p.number(0, 0, kAttachSources - 1, "source"));
        s.value = static_cast<int>(p.number(1, 0, 255, "digit"));
        return s;
    }
    if (cmd == "dial") {
        p.expectArgs(2, 2, "dial EXT DIGITS");
        Step s = p.step(K::Dial);
        s.extension = p.extension(0);
        s.digits = p.digits(1, false);
        return s;
    }
    if (cmd == "call") {
        p.expectArgs(2, 3, "call EXT DIGITS [TALK_MS]");
        Step s = p.step(K::Call);
        s.extension = p.extension(0);
        // A dash makes a call in which the receiver is lifted and hung up without a digit being
        // dialled.
        s.digits = p.digits(1, true);
        s.duration = p.argCount() == 3 ? milliseconds(p.number(2, 0, maxMs, "talk time")) : kCallTiming.defaultTalk;
        return s;
    }
    if (cmd == "event") {
        p.expectArgs(4, 4, "event TYPE PARAM V1 V2");
        Step s = p.step(K::Event);
        const char *names[] = {"type", "parameter", "v1", "v2"};
        for (std::size_t i = 0; i < 4; ++i)
            s.event[i] = static_cast<int>(p.number(i, 0, 255, names[i]));
        return s;
    }
    if (cmd == "raw") {
        // Checked by hand instead of with expectArgs, since the hex text may be spread over any
        // number of words.
        if (p.argCount() == 0)
            p.fail("expected raw HEX");
        Step s = p.step(K::Raw);
        // fromHex knows nothing of the script, so its exception is turned into a ScenarioError
        // that names the line.
        try {
            s.bytes = fromHex(p.rest(0));
        } catch (const std::invalid_argument &e) {
            p.fail(e.what());
        }
        return s;
    }
    if (cmd == "noise") {
        p.expectArgs(1, 1, "noise N");
        Step s = p.step(K::Noise);
        s.value = static_cast<int>(p.number(0, 1, 1'000'000, "count"));
        return s;
    }
    p.fail("unknown command \"" + p.command() + "\"");
}

// Random bytes in which 03 is never followed by DD, so that the monitor never mistakes
// them for the start of an event; nor do they end in 03, which a burst right behind
// could turn into 03 DD.
Bytes noiseBytes(std::mt19937_64 &random, int count)
{
    Bytes out;
    out.reserve(static_cast<std::size_t>(count));
    while (out.size() < static_cast<std::size_t>(count)) {
        const auto b = static_cast<std::uint8_t>(random() & 0xFF);
        // A refused byte is drawn again, so the result still has exactly count bytes. With a count
        // of 5, a 03 is refused once four bytes are out, and a DD is refused wherever the byte
        // before it is 03.
        if (b == 0xDD && !out.empty() && out.back() == 0x03)
            continue;
        if (b == 0x03 && out.size() + 1 == static_cast<std::size_t>(count))
            continue;
        out.push_back(b);
    }
    return out;
}

// Walks the steps once with a virtual clock and books sources and extensions as it goes. An
// instance serves for one plan, since plan() moves its results out.
class Planner {
public:
    Planner(bool oldFirmware, std::uint64_t seed) : m_old(oldFirmware), m_noise(seed)
    {
        m_sourceFreeAt.fill(milliseconds(0));
        m_extensionFreeAt.fill(milliseconds(0));
    }

    Plan plan(const Scenario &scenario)
    {
        for (const Step &s : scenario.steps)
            add(s);
        // Stable: what happens at the same moment keeps the order of the script.
        std::stable_sort(m_actions.begin(), m_actions.end(),
                         [](const PlannedAction &a, const PlannedAction &b) { return a.at < b.at; });
        return Plan{std::move(m_actions), std::move(m_calls)};
    }

private:
    // Marks a source held by an explicit attach, whose end is not yet known. It must never enter a
    // sum, as adding to the maximum would overflow.
    static constexpr milliseconds kForever = milliseconds::max();

    [[noreturn]] static void fail(const Step &s, const std::string &reason) { throw ScenarioError(s.line, s.text, reason); }

    void emit(milliseconds at, PlannedAction::Kind kind, Bytes bytes, const Step &s, int call = -1)
    {
        PlannedAction a;
        a.at = at;
        a.kind = kind;
        a.bytes = std::move(bytes);
        a.call = call;
        a.line = s.line;
        m_actions.push_back(std::move(a));
    }

    void event(milliseconds at, Bytes bytes, const Step &s, int call = -1)
    {
        emit(at, PlannedAction::Kind::Event, std::move(bytes), s, call);
    }

    // The zero-based row is both the number sent in the messages and the index into
    // m_extensionFreeAt.
    static int row(int extension) { return extension - kFirstExtension; }
    // The zero-based slot is also how digit messages number the source, which is why dialling
    // subtracts kFirstAttachSource too.
    static std::size_t slot(int attachSource) { return static_cast<std::size_t>(attachSource - kFirstAttachSource); }

    void add(const Step &s)
    {
        using K = Step::Kind;
        switch (s.kind) {
        case K::Wait:
            m_now += s.duration;
            break;
        case K::WaitDiag: {
            PlannedAction a;
            a.at = m_now;
            a.kind = PlannedAction::Kind::WaitDiag;
            a.timeout = s.duration;
            a.line = s.line;
            m_actions.push_back(std::move(a));
            break;
        }
        // Moves the clock to the end of the latest call planned so far, and never backwards. Calls
        // further down the script are not yet known and do not count.
        case K::Sync:
            for (const PlayedCall &c : m_calls)
                m_now = std::max(m_now, c.plannedEnd);
            break;
        case K::Lift:
        case K::Hangup:
            event(m_now, frames::hook(row(s.extension), s.kind == K::Lift ? 1 : 0), s);
            break;
        case K::Attach: {
            const milliseconds freeAt = m_sourceFreeAt[slot(s.source)];
            // Tested before the comparison with m_now, because kForever is later than any time and
            // would otherwise be reported as a call that ends at an absurd moment.
            if (freeAt == kForever)
                fail(s, "source " + std::to_string(s.source) + " is already attached");
            if (freeAt > m_now)
                fail(s, "source " + std::to_string(s.source) + " is in use by a call until " +
                            std::to_string(freeAt.count()) + " ms");
            m_sourceFreeAt[slot(s.source)] = kForever;
            m_attachedTo[s.extension] = s.source;
            event(m_now, frames::attach(s.source, row(s.extension)), s);
            break;
        }
        case K::Release: {
            // Only a source held by attach becomes free here. If a call has booked it, the booking
            // stands, yet the release message is sent in either case.
            std::size_t i = slot(s.source);
            if (m_sourceFreeAt[i] == kForever)
                m_sourceFreeAt[i] = m_now;
            // Forgets every extension tied to this source, not just the one named in the step, so
            // that a later dial cannot use a source that has been let go.
            for (auto it = m_attachedTo.begin(); it != m_attachedTo.end();) {
                it = it->second == s.source ? m_attachedTo.erase(it) : std::next(it);
            }
            event(m_now, frames::release(s.source, row(s.extension)), s);
            break;
        }
        case K::Digit:
            event(m_now, frames::digit(s.source, s.value, m_old), s);
            break;
        case K::Dial: {
            const auto it = m_attachedTo.find(s.extension);
            if (it == m_attachedTo.end())
                fail(s, "no source is attached to extension " + std::to_string(s.extension));
            for (char c : s.digits) {
                event(m_now, frames::digit(it->second - kFirstAttachSource, c - '0', m_old), s);
                // The clock also advances after the last digit, so "dial" with three digits takes
                // three intervals and the next step cannot coincide with the final digit.
                m_now += kCallTiming.betweenDigits;
            }
            break;
        }
        case K::Call:
            addCall(s);
            break;
        case K::Event:
            event(m_now, frames::event(s.event[0], s.event[1], s.event[2], s.event[3]), s);
            break;
        case K::Raw:
            emit(m_now, PlannedAction::Kind::Raw, s.bytes, s);
            break;
        case K::Noise:
            // All noise steps draw from one generator in script order, so adding a burst changes
            // the bytes of those after it but not the times or the calls.
            emit(m_now, PlannedAction::Kind::Raw, noiseBytes(m_noise, s.value), s);
            break;
        }
    }

    // Plans a whole call from m_now without advancing m_now, which is what lets consecutive calls
    // overlap. If the extension or all sources are busy, the call starts later instead of failing,
    // except when every source is held by attach.
    void addCall(const Step &s)
    {
        const CallTiming &t = kCallTiming;
        milliseconds start = m_now;
        const milliseconds extensionFree = m_extensionFreeAt[static_cast<std::size_t>(row(s.extension))];
        // The extension must be settled first, since the source search below looks for one that is
        // free at this possibly later start.
        if (extensionFree > start)
            start = extensionFree + t.gapAfterWaiting;

        // The lowest source free at the start, else the one that is free first.
        std::size_t chosen = m_sourceFreeAt.size();
        for (std::size_t i = 0; i < m_sourceFreeAt.size(); ++i) {
            if (m_sourceFreeAt[i] <= start) {
                chosen = i;
                break;
            }
        }
        if (chosen == m_sourceFreeAt.size()) {
            const auto first = std::min_element(m_sourceFreeAt.begin(), m_sourceFreeAt.end());
            // If even the earliest time is kForever, no source will come free by itself, so
            // waiting would never end; the check also keeps the sum below from overflowing.
            if (*first == kForever)
                fail(s, "no digit source is free for the call (all are attached)");
            chosen = static_cast<std::size_t>(first - m_sourceFreeAt.begin());
            // This can only move the start later, as no source was free at the old start, so the
            // extension is still free then.
            start = *first + t.gapAfterWaiting;
        }

        const int source = kFirstAttachSource + static_cast<int>(chosen);
        const int index = static_cast<int>(m_calls.size());
        const int r = row(s.extension);

        milliseconds at = start;
        event(at, frames::attach(source, r), s, index);
        at += t.liftAfterAttach;
        event(at, frames::hook(r, 1), s, index);
        at += t.firstDigitAfterLift;
        // The interval lies between digits only: "12" gives digits at 0 and at one interval after
        // the first, and the talk time counts from the last digit. With no digits, it counts from
        // where the first would have been.
        for (std::size_t i = 0; i < s.digits.size(); ++i) {
            if (i > 0)
                at += t.betweenDigits;
            event(at, frames::digit(source - kFirstAttachSource, s.digits[i] - '0', m_old), s, index);
        }
        at += s.duration;
        event(at, frames::hook(r, 0), s, index);
        at += t.releaseAfterHangup;
        event(at, frames::release(source, r), s, index);

        PlayedCall call;
        call.extension = s.extension;
        call.digits = s.digits;
        call.source = source;
        call.talk = s.duration;
        call.plannedStart = start;
        call.plannedEnd = at;
        call.line = s.line;
        m_calls.push_back(call);

        // Both are booked until the release event, not just until the receiver is hung up.
        m_sourceFreeAt[chosen] = at;
        m_extensionFreeAt[static_cast<std::size_t>(r)] = at;
    }

    bool m_old;
    std::mt19937_64 m_noise;
    // The script clock: wait, dial and sync advance it, while a call leaves it alone.
    milliseconds m_now{0};
    std::array<milliseconds, kAttachSources> m_sourceFreeAt{};
    std::array<milliseconds, kLastExtension - kFirstExtension + 1> m_extensionFreeAt{};
    std::map<int, int> m_attachedTo; // extension -> attach source, from explicit 'attach'
    std::vector<PlannedAction> m_actions;
    std::vector<PlayedCall> m_calls;
};

// Sleeps until the time has come, in slices short enough to notice a stop request.
bool sleepUntil(SteadyClock::time_point when, const std::atomic<bool> *stop)
{
    for (;;) {
        // The stop flag is looked at before the time, so a stop wins even when the moment has
        // already come. A null pointer means the wait cannot be cut short.
        if (stop && stop->load())
            return false;
        const auto now = SteadyClock::now();
        if (now >= when)
            return true;
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(when - now, milliseconds(20)));
    }
}

bool stopped(const RunOptions &o)
{
    return o.stop && o.stop->load();
}

} // namespace

// Repeats are expanded while reading, so the result is a flat list. An inner block is already
// written out when the outer one ends, and a block repeated 0 times vanishes, though its lines are
// still checked.
Scenario parseScenario(std::string_view script)
{
    Scenario scenario;
    struct Open {
        std::size_t firstStep;
        long count;
        int line;
        std::string text;
    };
    // Open repeats, innermost last; each remembers where its body begins in the step list.
    std::vector<Open> repeats;
    int lineNo = 0;
    std::size_t pos = 0;
    // The position may equal the size, which makes an empty script or the text after a final line
    // feed one last blank line, skipped below.
    while (pos <= script.size()) {
        const std::size_t eol = std::min(script.find('\n', pos), script.size());
        std::string_view raw = script.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        const std::string text = trim(raw.substr(0, std::min(raw.find('#'), raw.size())));
        if (text.empty())
            continue;
        LineParser p(lineNo, text);
        const std::string cmd = lower(p.command());
        if (cmd == "repeat") {
            p.expectArgs(1, 1, "repeat N");
            repeats.push_back(Open{scenario.steps.size(), p.number(0, 0, 100'000, "count"), lineNo, text});
            continue;
        }
        if (cmd == "end") {
            p.expectArgs(0, 0, "end");
            if (repeats.empty())
                p.fail("end without repeat");
            const Open open = repeats.back();
            repeats.pop_back();
            // The body is copied out and the list cut back before the copies go in. For "repeat 3"
            // around two steps, the list shrinks by 2 and then grows by 6.
            std::vector<Step> body(scenario.steps.begin() + static_cast<std::ptrdiff_t>(open.firstStep), scenario.steps.end());
            scenario.steps.resize(open.firstStep);
            // Checked before inserting, so an oversized script fails without the memory being
            // taken. The error names the line of the repeat, where the count stands.
            if (body.size() * static_cast<std::size_t>(open.count) + scenario.steps.size() > kMaxSteps)
                throw ScenarioError(open.line, open.text, "the script would grow beyond " + std::to_string(kMaxSteps) + " steps");
            for (long i = 0; i < open.count; ++i)
                scenario.steps.insert(scenario.steps.end(), body.begin(), body.end());
            continue;
        }
        scenario.steps.push_back(parseCommand(p));
        if (scenario.steps.size() > kMaxSteps)
            p.fail("the script is longer than " + std::to_string(kMaxSteps) + " steps");
    }
    if (!repeats.empty())
        throw ScenarioError(repeats.back().line, repeats.back().text, "repeat without end");
    return scenario;
}

Scenario loadScenario(const std::string &path)
{
    std::ostringstream text;
    if (path == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw ScenarioError(0, path, std::string("cannot read the script: ") + std::strerror(errno));
        text << in.rdbuf();
    }
    return parseScenario(text.str());
}

// Writes the expanded steps as a script that parseScenario can read; repeats and remarks are gone,
// and the noise seed is not included.
std::string formatScenario(const Scenario &scenario)
{
    using K = Step::Kind;
    std::ostringstream out;
    for (const Step &s : scenario.steps) {
        switch (s.kind) {
        case K::Wait:
            out << "wait " << s.duration.count();
            break;
        case K::WaitDiag:
            out << "waitdiag";
            // Zero is left out because the parser refuses "waitdiag 0"; the bare command stands
            // for no limit.
            if (s.duration.count() > 0)
                out << ' ' << s.duration.count();
            break;
        case K::Sync:
            out << "sync";
            break;
        case K::Lift:
            out << "lift " << s.extension;
            break;
        case K::Hangup:
            out << "hangup " << s.extension;
            break;
        case K::Attach:
            out << "attach " << s.source << ' ' << s.extension;
            break;
        case K::Release:
            out << "release " << s.source << ' ' << s.extension;
            break;
        case K::Digit:
            out << "digit " << s.source << ' ' << s.value;
            break;
        case K::Dial:
            out << "dial " << s.extension << ' ' << s.digits;
            break;
        case K::Call:
            out << "call " << s.extension << ' ' << (s.digits.empty() ? "-" : s.digits) << ' ' << s.duration.count();
            break;
        case K::Event:
            out << "event " << s.event[0] << ' ' << s.event[1] << ' ' << s.event[2] << ' ' << s.event[3];
            break;
        case K::Raw:
            out << "raw " << toHex(s.bytes);
            break;
        case K::Noise:
            out << "noise " << s.value;
            break;
        }
        out << '\n';
    }
    return out.str();
}

// The firmware setting matters already here, since digit messages are encoded during planning.
Plan planScenario(const Scenario &scenario, bool oldFirmware)
{
    return Planner(oldFirmware, scenario.noiseSeed).plan(scenario);
}

// Works on a copy of the planned calls, so the same plan can be run again. Action times are
// measured from a fixed origin, so a delay in one step does not add up: late actions follow at
// once until the timetable is caught up.
RunResult runPlan(Exchange &exchange, const Plan &plan, const RunOptions &options)
{
    RunResult result;
    std::vector<PlayedCall> calls = plan.calls;
    // Counts the events of each call, so that its end is recognised by the last of them: a call
    // dialling "12" has six, namely attach, lift, two digits, hangup and release.
    std::vector<int> remaining(calls.size(), 0);
    for (const PlannedAction &a : plan.actions)
        if (a.call >= 0)
            ++remaining[static_cast<std::size_t>(a.call)];
    std::vector<int> startOrder;

    // With a timeScale of 0.5, an action planned at 3000 ms falls 1500 ms after the origin. At 0
    // the sleep is skipped altogether and actions follow one another directly.
    const auto scaled = [&](milliseconds at) {
        return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double, std::milli>(at.count() * options.timeScale));
    };
    auto origin = SteadyClock::now();

    // Lists only calls that have begun, in the order they began, so a run that is stopped early
    // still reports those it was in the middle of.
    const auto finish = [&](RunResult::Status status) {
        result.status = status;
        for (int i : startOrder)
            result.calls.push_back(calls[static_cast<std::size_t>(i)]);
        return result;
    };

    for (const PlannedAction &a : plan.actions) {
        if (options.timeScale > 0 && !sleepUntil(origin + scaled(a.at), options.stop))
            return finish(RunResult::Status::Stopped);
        // Needed besides the check in sleepUntil, which is not called when timeScale is 0.
        if (stopped(options))
            return finish(RunResult::Status::Stopped);

        if (a.kind == PlannedAction::Kind::WaitDiag) {
            const auto deadline = SteadyClock::now() + a.timeout;
            // Waits in slices of 50 ms so that a stop request is noticed. Running out of time ends
            // the whole run; the remaining actions are not played.
            while (!exchange.waitForDiagMode(true, milliseconds(50))) {
                if (stopped(options))
                    return finish(RunResult::Status::Stopped);
                if (a.timeout.count() > 0 && SteadyClock::now() >= deadline)
                    return finish(RunResult::Status::DiagTimeout);
            }
            // The script's clock stood still while it waited.
            origin = SteadyClock::now() - scaled(a.at);
            continue;
        }

        bool dropped = false;
        switch (a.kind) {
        case PlannedAction::Kind::Raw:
            exchange.sendRaw(a.bytes);
            break;
        case PlannedAction::Kind::Event:
            dropped = !exchange.sendEvent(a.bytes);
            ++(dropped ? result.eventsDropped : result.eventsQueued);
            break;
        case PlannedAction::Kind::WaitDiag:
            break;
        }

        if (a.call < 0)
            continue;
        PlayedCall &call = calls[static_cast<std::size_t>(a.call)];
        const auto now = SteadyClock::now();
        if (dropped)
            ++call.droppedEvents;
        // A default time point means not yet started. The first event sets it even if it was
        // dropped, so calls played outside diagnostic mode are reported too.
        if (call.started == SteadyClock::time_point{}) {
            call.started = now;
            startOrder.push_back(a.call);
            // Called within the sending loop, so a slow callback holds up the events that follow.
            if (options.onCall)
                options.onCall(call, false);
        }
        if (--remaining[static_cast<std::size_t>(a.call)] == 0) {
            call.ended = now;
            call.finished = true;
            if (options.onCall)
                options.onCall(call, true);
        }
    }

    if (options.waitUntilSent) {
        const auto deadline = SteadyClock::now() + options.sendTimeout;
        // Running out of time is not a failure of the run: the status is still Finished and
        // allSent stays false. The deadline is tested after a slice, so there is at least one try.
        while (!(result.allSent = exchange.waitUntilSent(milliseconds(50)))) {
            if (stopped(options))
                return finish(RunResult::Status::Stopped);
            if (SteadyClock::now() >= deadline)
                break;
        }
    } else {
        result.allSent = exchange.pendingBytes() == 0;
    }
    return finish(RunResult::Status::Finished);
}

RunResult runScenario(Exchange &exchange, const Scenario &scenario, const RunOptions &options)
{
    return runPlan(exchange, planScenario(scenario, exchange.options().oldFirmware), options);
}

// The noise generator starts from a different seed than the call generator, so the two do not
// yield the same sequence.
OfficeDay::OfficeDay(std::uint64_t seed, bool noisy)
    : m_random(seed), m_noiseRandom(seed ^ 0x9E3779B97F4A7C15ULL), m_seed(seed), m_noisy(noisy)
{
}

int OfficeDay::below(int n)
{
    return static_cast<int>(m_random() % static_cast<std::uint64_t>(n));
}

// Both ends are included: between(2, 11) is 2 plus a draw from 0..9.
int OfficeDay::between(int lo, int hi)
{
    return lo + below(hi - lo + 1);
}

// Continues the random sequence, so successive batches differ, while the same seed and the same
// batch sizes give the same days. The noise seed moves on by one with each batch.
Scenario OfficeDay::nextCalls(int calls)
{
    Scenario day;
    day.noiseSeed = m_seed + static_cast<std::uint64_t>(m_batch++);
    for (int i = 0; i < calls; ++i) {
        Step pause;
        pause.kind = Step::Kind::Wait;
        // Drawn for the first call as well, although its pause ignores it; leaving that draw out
        // would change everything that follows for a given seed.
        const int kind = below(100);
        // Mostly short gaps, so that calls overlap; now and then a quiet spell.
        if (i == 0)
            pause.duration = milliseconds(between(200, 1500));
        else if (kind < 70)
            pause.duration = milliseconds(between(300, 3000));
        else if (kind < 95)
            pause.duration = milliseconds(between(3000, 12000));
        else
            pause.duration = milliseconds(between(15000, 40000));
        // Noise has a random source of its own, so the calls stay those of the quiet day.
        if (m_noisy && m_noiseRandom() % 4 != 0) {
            // The pause is split around the noise, for example 1000 ms into 300 and 700, so its
            // total and thus the time of the call stay the same.
            const auto before = milliseconds(static_cast<long>(m_noiseRandom() % static_cast<std::uint64_t>(pause.duration.count() + 1)));
            Step first = pause;
            first.duration = before;
            day.steps.push_back(first);
            Step noise;
            noise.kind = Step::Kind::Noise;
            noise.value = 1 + static_cast<int>(m_noiseRandom() % 5);
            day.steps.push_back(noise);
            pause.duration -= before;
        }
        day.steps.push_back(pause);

        Step call;
        call.kind = Step::Kind::Call;
        call.extension = between(kFirstExtension, kLastExtension);
        if (below(100) < 35) {
            // Draws from one extension fewer and shifts values from the caller's own upwards by
            // one, so nobody calls themselves and the others remain equally likely.
            int other = between(kFirstExtension, kLastExtension - 1);
            if (other >= call.extension)
                ++other;
            call.digits = std::to_string(other);
        } else {
            call.digits = "0";
            // Together with the leading 0 this gives numbers of 3 to 12 digits.
            const int more = between(2, 11);
            for (int d = 0; d < more; ++d)
                call.digits += static_cast<char>('0' + below(10));
        }
        call.duration = milliseconds(between(1500, 15000));
        day.steps.push_back(call);
    }
    return day;
}

// Equals the first batch of an OfficeDay with the same seed.
Scenario officeDay(std::uint64_t seed, int calls)
{
    return OfficeDay(seed).nextCalls(calls);
}

} // namespace ordelsim
