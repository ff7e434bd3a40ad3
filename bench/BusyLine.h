#pragma once

#include "OrdelExchange.h"

#include <random>

// What a busy exchange sends: whole calls (attach a digit source, lift, dial, hang up,
// release) one after another on the eight extensions, as the simulator frames them.
// Every call ends, so replaying the same block leaves the rows as they were and the
// dialled numbers cannot grow from one round to the next.
inline ordelsim::Bytes busyLineBlock(int events, unsigned seed = 7)
{
    std::mt19937 random(seed);
    ordelsim::Bytes out;
    const auto add = [&](const ordelsim::Bytes &frame) { out.insert(out.end(), frame.begin(), frame.end()); };
    int left = events;
    for (int call = 0; left >= 4; ++call) {
        const int row = call % 8;
        const int source = 2 + call % 3; // attach sources 2..4 dial as 0..2
        int digits = 2 + static_cast<int>(random() % 10);
        // The last call takes up exactly what is left, so the block holds whole calls.
        if (left - (4 + digits) < 4)
            digits = left - 4;
        add(ordelsim::frames::attach(source, row));
        add(ordelsim::frames::hook(row, 1));
        for (int d = 0; d < digits; ++d)
            add(ordelsim::frames::digit(source - 2, static_cast<int>(random() % 10), false));
        add(ordelsim::frames::hook(row, 0));
        add(ordelsim::frames::release(source, row));
        left -= 4 + digits;
    }
    return out;
}
