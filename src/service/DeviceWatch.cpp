/*
 * Polls one path on a timer and emits a signal when it goes from missing to present. watch()
 * records the starting state and look() compares each tick with it. The static device check stands
 * apart and opens the path itself.
 */
#include "DeviceWatch.h"

#include <QFile>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool present(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat node = {};
    return ::stat(QFile::encodeName(path).constData(), &node) == 0;
#else
    return QFile::exists(path);
#endif
}

} // namespace

DeviceWatch::DeviceWatch(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(Interval);
    connect(&m_timer, &QTimer::timeout, this, &DeviceWatch::look);
}

void DeviceWatch::watch(const QString &path)
{
    if (m_timer.isActive() && path == m_path)
        return;
    m_path = path;
    m_missing = !present(path);
    m_timer.start();
}

void DeviceWatch::stop()
{
    m_timer.stop();
}

void DeviceWatch::look()
{
    const bool missing = !present(m_path);
    // The new state is stored before the signal, so a slot may call watch() without being
    // overwritten.
    if (std::exchange(m_missing, missing) && !missing)
        emit appeared();
}

bool DeviceWatch::refusedByDeviceList(const QString &path)
{
#ifdef Q_OS_UNIX
    // Not blocking on a modem line, not becoming our controlling terminal; closed at once.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Missing file permissions give EACCES and an absent node ENOENT, so both answer false.
    return errno == EPERM;
#else
    Q_UNUSED(path);
    return false;
#endif
}
