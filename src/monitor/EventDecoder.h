#pragma once

#include "SerialLink.h"

#include <vector>

// Turns the cells of one read into the events they carry. Pure, so the wire format can
// be checked case by case without a port.
namespace EventDecoder {

struct Event {
    int type;      // third byte of the header group
    int parameter; // fourth byte of the header group
    int v1;        // second byte of the data group
    int v2;        // third byte of the data group
    bool operator==(const Event &) const = default;
};

struct Decoded {
    std::vector<Event> events;
    // The last group starts an event whose data group has not arrived yet; it is not in
    // `events` and has to wait for the next read.
    bool lastHeaderWaitsForData = false;
};

constexpr int EventMark = 0xDD;

// Types whose data group carries values.
inline bool carriesData(int type)
{
    return type == 2 || type == 4 || type == 6;
}

Decoded decodeGroups(const SerialLink::Cells &cells, int groups);

} // namespace EventDecoder
