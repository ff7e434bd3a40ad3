// The frame assembler and the rules on any input: no crash, no sanitizer report, and
// the assembler's promise: messages with noise around them all come out, whatever the
// noise and however the line cuts the bytes into reads.
//
// The input is read as a small program: a byte below 0x40 and the three after it make a
// message (its type, parameter and value), every other byte is a byte of noise. Noise
// never forms 03 DD, which only a message may begin with. The first byte cuts the line
// into reads.

#include "Clock.h"
#include "ExtensionRules.h"
#include "FrameAssembler.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0)); }
    qint64 steadyMs() const override { return 0; }
};

[[noreturn]] void broken(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void checkRows(const ExtensionRules &rules)
{
    for (int r = 0; r < ExtensionRules::RowCount; ++r) {
        const ExtensionRow &row = rules.row(r);
        if (row.hook != Hook::OnHook && row.hook != Hook::OffHook)
            broken("a row shows a hook state that has no picture");
        for (QChar c : row.digits)
            if (!c.isDigit())
                broken("a row shows something other than digits");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::mt19937 cuts(data[0]);
    QByteArray wire;
    std::vector<ExchangeEvent> sent;
    const int types[] = {2, 4, 6};
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] < 0x40 && i + 3 < size) {
            const ExchangeEvent e{types[data[i + 1] % 3], data[i + 2], data[i + 3] & 0x0F, data[i + 3] >> 4, {}};
            wire += '\x03';
            wire += '\xDD';
            wire += char(e.type);
            wire += char(e.parameter);
            wire += '\x83';
            wire += char(e.v1);
            wire += char(e.v2);
            wire += '\x00';
            sent.push_back(e);
            i += 3;
            continue;
        }
        char noise = static_cast<char>(data[i]);
        if (noise == '\xDD' && wire.endsWith('\x03'))
            noise = '\x55';
        wire += noise;
    }

    FrameAssembler assembler;
    FixedClock clock;
    ExtensionRules rules(clock);
    std::vector<ExchangeEvent> got;
    for (qsizetype at = 0; at < wire.size();) {
        const qsizetype length = std::min<qsizetype>(1 + cuts() % 40, wire.size() - at);
        const FrameAssembler::Output out = assembler.feed(QByteArrayView(wire).sliced(at, length));
        for (const ExchangeEvent &e : out.events) {
            got.push_back(e);
            const ExtensionRules::Result result = rules.apply(e, true);
            if (!result.rejected.isEmpty() && (!result.changedRows.empty() || result.finished))
                broken("a refused event changed something");
        }
        if (assembler.pendingBytes() > 8)
            broken("more bytes held than one message has");
        at += length;
    }
    checkRows(rules);
    if (got != sent)
        broken("a message between noise did not come out as it was sent");

    // The raw input as it is, line noise of every kind: only safety is asked here.
    FrameAssembler raw;
    ExtensionRules rawRules(clock);
    for (const ExchangeEvent &e : raw.feed(QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))).events)
        rawRules.apply(e, (e.parameter & 1) != 0);
    checkRows(rawRules);
    return 0;
}
