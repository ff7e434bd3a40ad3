#include "InputWatch.h"

#ifdef Q_OS_UNIX
#include <termios.h>

namespace {

// With VTIME 0, poll() on a terminal reports input only once VMIN bytes wait.
bool setThreshold(qintptr handle, int bytes)
{
    if (handle < 0)
        return false;
    const int fd = static_cast<int>(handle);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    // False also when nothing had to change, so EveryByte undoes only its own change: on a line
    // already at 1 byte, its destructor leaves the 1 in place.
    if (tio.c_cc[VMIN] == bytes && tio.c_cc[VTIME] == 0)
        return false;
    tio.c_cc[VMIN] = static_cast<cc_t>(bytes);
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

} // namespace

namespace InputWatch {

void reportFromMessage(qintptr handle)
{
    setThreshold(handle, MessageBytes);
}

void reportFromByte(qintptr handle)
{
    setThreshold(handle, 1);
}

EveryByte::EveryByte(qintptr handle) : m_handle(handle)
{
    m_changed = setThreshold(handle, 1);
}

EveryByte::~EveryByte()
{
    if (m_changed)
        setThreshold(m_handle, MessageBytes);
}

} // namespace InputWatch

#else

namespace InputWatch {
void reportFromMessage(qintptr) {}
void reportFromByte(qintptr) {}
EveryByte::EveryByte(qintptr handle) : m_handle(handle) {}
EveryByte::~EveryByte() = default;
} // namespace InputWatch

#endif
