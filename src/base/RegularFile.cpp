/*
 * Opens files by name without blocking and passes them on only when the open descriptor proves to
 * be a regular file. On Unix both openers use O_NONBLOCK and hand the descriptor to keepRegular,
 * which closes it and fills *why on a refusal; elsewhere QFile opens the path itself.
 */
#include "RegularFile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Ends the refusals that notRegular words and is also what refusedAsNotRegular searches for, so
// both must go on using this one text.
const QLatin1String NotRegular(", not a regular file");
} // namespace

#ifdef Q_OS_UNIX
namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a file of this kind cannot be taken; empty for a regular file.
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
    return QStringLiteral("it is %1%2").arg(QLatin1String(kind), NotRegular);
}

// The descriptor when it names a regular file; closed, with *why, otherwise.
int keepRegular(int fd, QString *why)
{
    // The descriptor is examined, not the path, so the answer is about the file that was opened
    // even if the name has changed hands since.
    struct stat opened = {};
    const QString refused = ::fstat(fd, &opened) != 0 ? errorText(errno) : notRegular(opened.st_mode);
    if (refused.isEmpty())
        return fd;
    ::close(fd);
    *why = refused;
    return -1;
}

} // namespace
#endif

namespace RegularFile {

std::unique_ptr<QFile> openForAppending(const QString &path, bool *created, QString *why, QIODevice::OpenMode mode)
{
    auto file = std::make_unique<QFile>(path);
    mode |= QIODevice::WriteOnly | QIODevice::Append;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC;
    // O_EXCL lets the creation itself tell whether the file is new, with no gap between a check
    // and the open.
    int fd = ::open(name.constData(), flags | O_CREAT | O_EXCL, 0666);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(name.constData(), flags);
    // O_EXCL does not follow a link, so a dangling one gives EEXIST above and then ENOENT from the
    // plain open. A missing directory comes here too and fails with ENOENT again.
    if (fd < 0 && errno == ENOENT) {
        // A link to a file that is not there yet: the file is made where it points.
        fd = ::open(name.constData(), flags | O_CREAT, 0666);
        *created = fd >= 0;
    }
    if (fd < 0) {
        // Saved first, as stat may overwrite errno. A FIFO without a reader fails to open with
        // ENXIO, which says less to the user than the kind of file found at the name.
        const int error = errno;
        struct stat named = {};
        const QString kind = ::stat(name.constData(), &named) == 0 ? notRegular(named.st_mode) : QString();
        *why = kind.isEmpty() ? errorText(error) : kind;
        return nullptr;
    }
    if (keepRegular(fd, why) < 0)
        return nullptr;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Once this succeeds the QFile owns the descriptor and closes it; until then each way out has
    // to close it by hand.
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        *why = file->errorString();
        ::close(fd);
        return nullptr;
    }
#else
    *created = !QFileInfo::exists(path);
    if (!file->open(mode)) {
        *why = file->errorString();
        return nullptr;
    }
#endif
    return file;
}

bool read(const QString &path, QByteArray *bytes, QString *why)
{
    QFile file(path);
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errorText(errno);
        return false;
    }
    if (keepRegular(fd, why) < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return false;
    }
#else
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
#endif
    *bytes = file.readAll();
    // readAll reports no failure of its own and returns what it got so far, so *bytes may hold
    // part of the file when this returns false.
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

bool refusedAsNotRegular(const QString &why)
{
    return why.contains(NotRegular);
}

} // namespace RegularFile
