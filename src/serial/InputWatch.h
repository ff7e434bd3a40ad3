#pragma once

#include <QtGlobal>

// Received bytes are counted and read at the monitor's tick. In between, only the first
// whole message that arrives is fetched at once (safe in the program should the device
// vanish right after it), so that a busy line does not wake the program for every byte.
// Terminals on POSIX systems report input only once a message's worth waits; elsewhere,
// and on a handle that is no terminal, these do nothing.
namespace InputWatch {

constexpr int MessageBytes = 8;

void reportFromMessage(qintptr handle);
// From the first byte on: for a reader that takes bytes as they arrive.
void reportFromByte(qintptr handle);

// While one exists, input is reported from the first byte on, so that a count or a read
// takes in every byte that waits.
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

} // namespace InputWatch
