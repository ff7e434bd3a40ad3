/*
 * Walks one read in groups of four cells and turns the marked header groups into events, taking
 * their values from the group that follows.
 */
#include "EventDecoder.h"

namespace EventDecoder {

Decoded decodeGroups(const SerialLink::Cells &cells, int groups)
{
    Decoded decoded;
    for (int k = 0; k < groups; ++k) {
        // Cells count from 1: group 1 has cells 5 to 8, and its data group starts at 9.
        const int off = 4 * k;
        if (cells[off + 1] != 3 || cells[off + 2] != EventMark)
            continue;
        const int type = cells[off + 3];
        // Only the last group can lack its data; of 3 groups, that is k = 2.
        if (carriesData(type) && k == groups - 1) {
            decoded.lastHeaderWaitsForData = true;
            break;
        }
        decoded.events.push_back({type, cells[off + 4], cells[off + 6], cells[off + 7]});
    }
    return decoded;
}

} // namespace EventDecoder
