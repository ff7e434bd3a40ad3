#include "CaptureDisk.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file of this kind cannot hold call lines; empty for a regular file.
QString notRegular(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    const char *kind = S_ISFIFO(mode)  ? "a FIFO"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISDIR(mode)  ? "a directory"
                                        : "not a file";
    return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(kind));
}

} // namespace
#endif

std::unique_ptr<QFile> CaptureDisk::open(const QString &path, bool *created, QString *why)
{
    auto file = std::make_unique<QFile>(path);
#ifdef Q_OS_UNIX
    // Without waiting: opening a FIFO for writing waits for a reader, and would hold up
    // the monitor, the web view and the end of the program with it.
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0666);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        // A link to a file that is not there yet: the file is made where it points.
        fd = ::open(name.constData(), flags | O_CREAT, 0666);
        *created = fd >= 0;
    }
    if (fd < 0) {
        const int error = errno;
        struct stat named = {};
        const QString kind = ::stat(name.constData(), &named) == 0 ? notRegular(named.st_mode) : QString();
        *why = kind.isEmpty() ? errorText(error) : kind;
        return nullptr;
    }
    struct stat opened = {};
    const QString refused = ::fstat(fd, &opened) != 0 ? errorText(errno) : notRegular(opened.st_mode);
    if (!refused.isEmpty()) {
        ::close(fd);
        *why = refused;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Unbuffered: a line goes to the file in one write, so a failure is seen at once and
    // never leaves half a line behind in a buffer.
    constexpr auto mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        ::close(fd);
        return nullptr;
    }
#else
    *created = !QFileInfo::exists(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *why = file->errorString();
        return nullptr;
    }
#endif
    return file;
}

bool CaptureDisk::append(QFile &file, const QByteArray &bytes, QString *why)
{
    const qint64 before = file.size();
    const qint64 written = file.write(bytes);
    if (written == bytes.size())
        return true;
    // A short write carries no error of its own; the rest of the line tells why.
    if (written >= 0 && file.write(bytes.mid(written)) == bytes.size() - written)
        return true;
    *why = file.errorString();
    if (file.size() != before)
        file.resize(before);
    return false;
}

bool CaptureDisk::sync(QFile &file, QString *why)
{
#ifdef Q_OS_UNIX
    if (::fdatasync(file.handle()) == 0)
        return true;
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
#else
    Q_UNUSED(why);
    return file.flush();
#endif
}

bool CaptureDisk::syncDirectory(const QString &directory, QString *why)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (!synced)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return synced;
#else
    Q_UNUSED(directory);
    Q_UNUSED(why);
    return true;
#endif
}

bool CaptureDisk::stillNamed(const QFile &file, const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat open = {};
    struct stat named = {};
    if (::fstat(file.handle(), &open) != 0)
        return false;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#else
    return QFileInfo::exists(path);
#endif
}

bool CaptureDisk::readRegular(const QString &path, QByteArray *bytes, QString *why)
{
    QFile file(path);
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errorText(errno);
        return false;
    }
    struct stat opened = {};
    const QString refused = ::fstat(fd, &opened) != 0 ? errorText(errno) : notRegular(opened.st_mode);
    if (!refused.isEmpty() || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = refused.isEmpty() ? file.errorString() : refused;
        return false;
    }
#else
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
#endif
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}
