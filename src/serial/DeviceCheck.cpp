/*
 * Judges a device path by what the file system tells about it, and names who holds a device. In
 * DeviceCheck::of the tests run from the path to the file type, the kind of device and the access
 * rights; the first that fails decides, and passing them all leaves the default verdict, Usable.
 * deviceHolder asks the kernel's list of locks first and turns to a lock file only when that names
 * nobody. Neither opens the device or changes anything. Off Unix only an empty path is refused and
 * no holder is named.
 */
#include "DeviceCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

DeviceCheck refused(const QString &why)
{
    return {DeviceCheck::Verdict::Refused, why};
}

#ifdef Q_OS_UNIX

// Unix98 pseudo-terminal slaves have no entry under /sys/dev/char.
constexpr unsigned FirstPtyMajor = 136;
constexpr unsigned LastPtyMajor = 143;

bool isTerminalDevice(dev_t device)
{
    const unsigned maj = major(device);
    if (maj >= FirstPtyMajor && maj <= LastPtyMajor)
        return true;
    const QString entry = QStringLiteral("/sys/dev/char/%1:%2").arg(maj).arg(minor(device));
    if (!QFileInfo::exists(entry))
        return true; // nothing to go by: the open will tell
    // The subsystem entry is a symbolic link, so it is resolved first; for a serial line its
    // target ends in "/tty".
    return QFileInfo(entry + QStringLiteral("/subsystem")).canonicalFilePath().endsWith(QStringLiteral("/tty"));
}

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    // The process may have ended since its pid was read, so a general wording stands in for the
    // name.
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("a program");
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

bool alive(qint64 pid)
{
    // Signal 0 sends nothing and only asks whether the process exists; EPERM means it does but
    // belongs to another user. The pid must be above 0, since kill() takes 0 and negative values
    // for process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The process holding a lock on the device's node, from the kernel's list of locks.
qint64 flockHolder(const struct stat &node)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF": pid, then major:minor:inode.
    const QString wanted = QStringLiteral("%1:%2:%3")
                               .arg(major(node.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(minor(node.st_dev), 2, 16, QLatin1Char('0'))
                               .arg(node.st_ino);
    // The list names the file system the node lies on (st_dev) and its inode, not the device
    // number. A process still waiting for a lock has an extra "->" field, which shifts the others,
    // so it is not taken for the holder.
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        if (fields.size() >= 6 && fields[5].compare(wanted, Qt::CaseInsensitive) == 0)
            return fields[4].toLongLong();
    }
    return 0;
}

// The serial layer's lock file for the device, where the system keeps them.
QString lockFileOf(const QString &path)
{
    // Only the last part of the path counts: /dev/ttyUSB0 gives LCK..ttyUSB0. The caller must
    // resolve links first, or the link's name would be looked for.
    const QString name = QFileInfo(path).fileName();
    for (const char *directory : {"/var/lock", "/run/lock"}) {
        const QString file = QDir(QString::fromLatin1(directory)).filePath(QStringLiteral("LCK..") + name);
        if (QFileInfo::exists(file))
            return file;
    }
    return {};
}

#endif

} // namespace

DeviceCheck DeviceCheck::of(const QString &path)
{
    if (path.isEmpty())
        return refused(QStringLiteral("no device is named"));
#ifdef Q_OS_UNIX
    struct stat node = {};
    // stat() follows symbolic links, so a link is judged by the device it points to.
    if (::stat(QFile::encodeName(path).constData(), &node) != 0) {
        // Only ENOENT counts as Missing, which is waited for; a link whose target is gone ends
        // here too.
        switch (errno) {
        case ENOENT:
            return {Verdict::Missing, QStringLiteral("there is no such device (yet)")};
        case ENAMETOOLONG:
            return refused(QStringLiteral("the path is too long to name a device"));
        case ENOTDIR:
            return refused(QStringLiteral("a part of the path is not a directory"));
        case EACCES:
            return refused(QStringLiteral("permission denied on the way to it"));
        default:
            return refused(QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    if (S_ISDIR(node.st_mode))
        return refused(QStringLiteral("it is a directory, not a serial line"));
    if (!S_ISCHR(node.st_mode)) {
        const QString kind = S_ISFIFO(node.st_mode)   ? QStringLiteral("a FIFO")
                             : S_ISSOCK(node.st_mode) ? QStringLiteral("a socket")
                             : S_ISREG(node.st_mode)  ? QStringLiteral("a regular file")
                                                      : QStringLiteral("not a character device");
        return refused(QStringLiteral("it is %1, not a serial line").arg(kind));
    }
    if (!isTerminalDevice(node.st_rdev))
        return refused(QStringLiteral("it is a character device that is not a serial line"));
    // Only EACCES refuses; any other failure of access() is left for the open to report.
    if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return refused(QStringLiteral("permission denied"));
#endif
    return {};
}

QString deviceHolder(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat node = {};
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &node) != 0)
        return {};
    if (const qint64 pid = flockHolder(node); pid > 0)
        return QStringLiteral("%1 (pid %2)").arg(processName(pid)).arg(pid);
    const QString lockFile = lockFileOf(device);
    if (lockFile.isEmpty())
        return {};
    QFile file(lockFile);
    // The pid is read as text from the first line; 0 stands for a file that cannot be opened or a
    // line that is no number.
    const qint64 pid = file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
    if (alive(pid))
        return QStringLiteral("%1 (pid %2)").arg(processName(pid)).arg(pid);
    // Both places marked %1 get the lock file's path, so the command can be copied from the
    // message.
    return QStringLiteral("a stale lock file %1 of user %2, left by a program that has ended; remove it "
                          "(sudo rm %1)")
        .arg(lockFile, QFileInfo(lockFile).owner());
#else
    Q_UNUSED(path);
    return {};
#endif
}
