#pragma once

#include <QtGlobal>

// Received bytes are counted and read only at the monitor's tick, yet a terminal wakes
// the event loop for every byte it receives. Batching makes the operating system report
// input only once a batch has gathered; whatever is fewer is fetched at the tick, with
// batching held off for that moment. Only terminals on POSIX systems batch; elsewhere
// (and on a handle that is no terminal) this does nothing.
namespace InputBatching {

// Enough for a few wake-ups per tick at 9600 baud, few enough that the serial layer's
// buffers never come near their limit between two ticks.
constexpr int BatchBytes = 64;

void enable(qintptr handle);

// While one exists, input is reported from the first byte on.
class EveryByte {
public:
    explicit EveryByte(qintptr handle);
    ~EveryByte();
    EveryByte(const EveryByte &) = delete;
    EveryByte &operator=(const EveryByte &) = delete;

private:
    qintptr m_handle;
    bool m_changed = false;
};

} // namespace InputBatching
