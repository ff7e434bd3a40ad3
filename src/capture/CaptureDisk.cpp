#include "CaptureDisk.h"

#include "RegularFile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::unique_ptr<QFile> CaptureDisk::open(const QString &path, bool *created, QString *why)
{
    // Unbuffered: a line goes to the file in one write, so a failure is seen at once and
    // never leaves half a line behind in a buffer.
    return RegularFile::openForAppending(path, created, why, QIODevice::Unbuffered);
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
