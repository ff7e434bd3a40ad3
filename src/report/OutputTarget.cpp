#include "OutputTarget.h"

#include "FileAccess.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// As the kernel counts them.
constexpr int MaxLinks = 40;

// Where a file will be created through a link that points nowhere yet, as the shell
// creates it; an empty path with *error set for a loop.
fs::path danglingTarget(fs::path path, std::error_code *error)
{
    for (int hops = 0; hops < MaxLinks; ++hops) {
        std::error_code missing;
        if (!fs::is_symlink(fs::symlink_status(path, missing)))
            return path;
        const fs::path target = fs::read_symlink(path, *error);
        if (*error)
            return {};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    *error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

int openForWriting(const QByteArray &name)
{
    int fd;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QByteArray bytesOf(const fs::path &path)
{
    return QByteArray::fromStdString(path.string());
}

} // namespace

// Writes to a descriptor, each write whole or with the system's reason for failing. A
// file written in place is emptied when its first byte comes, so that a run that fails
// before writing leaves it as it was.
class OutputTarget::Descriptor : public QIODevice {
public:
    Descriptor(int fd, bool emptyFirst) : m_fd(fd), m_emptyFirst(emptyFirst)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~Descriptor() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isSequential() const override { return true; }

    // Empties a file in place that got no byte, and lets the descriptor go, first making
    // a replacement durable; false with *error set when any of that failed.
    bool release(bool durable, QString *error)
    {
        const bool done = (!m_emptyFirst || empty()) && (!durable || ::fsync(m_fd) == 0);
        const int why = errno;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!done || !closed) {
            *error = reasonOfErrno(done ? errno : why);
            return false;
        }
        return true;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_emptyFirst && !empty())
            return fail();
        qint64 done = 0;
        while (done < size) {
            const ssize_t written = ::write(m_fd, data + done, static_cast<size_t>(size - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                if (written == 0)
                    errno = EIO;
                return fail();
            }
            done += written;
        }
        return done;
    }

private:
    bool empty()
    {
        if (::ftruncate(m_fd, 0) != 0)
            return false;
        m_emptyFirst = false;
        return true;
    }

    qint64 fail()
    {
        setErrorString(reasonOfErrno(errno));
        return -1;
    }

    int m_fd;
    bool m_emptyFirst;
};

OutputTarget::OutputTarget(const QString &path) : m_path(path) {}

OutputTarget::~OutputTarget()
{
    if (!m_replacement.isEmpty())
        ::unlink(m_replacement.constData());
}

std::unique_ptr<OutputTarget> OutputTarget::open(const QString &path, QString *error)
{
    std::unique_ptr<OutputTarget> target(new OutputTarget(path));
    const QByteArray name = fileNameBytes(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        if (errno != ENOENT) {
            *error = reasonOfErrno(errno);
            return {};
        }
        std::error_code problem;
        const fs::path created = danglingTarget(filesystemPath(path), &problem);
        if (problem) {
            *error = reasonText(problem);
            return {};
        }
        const fs::path directory = created.parent_path().empty() ? fs::path(".") : created.parent_path();
        if (!fs::is_directory(directory, problem)) {
            *error = QStringLiteral("no such directory: %1").arg(shownFileName(fileNameOfPath(directory)));
            return {};
        }
        if (!target->replace(bytesOf(created), nullptr, error))
            return {};
        return target;
    }
    if (S_ISDIR(status.st_mode)) {
        *error = QStringLiteral("is a directory");
        return {};
    }
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode)) {
        *error = QStringLiteral("neither a regular file nor a FIFO nor a character device; not written");
        return {};
    }
    // Writable as > would find it, or not written at all. A FIFO waits for its reader here.
    const int fd = openForWriting(name);
    if (fd < 0) {
        *error = reasonOfErrno(errno);
        return {};
    }
    if (S_ISREG(status.st_mode)) {
        // /dev/stdout where the shell sent standard output to a file: written through the
        // shell's own descriptor, at its place, appending where >> was asked for.
        for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat open;
            if (::fstat(standard, &open) == 0 && open.st_dev == status.st_dev && open.st_ino == status.st_ino) {
                const int shared = ::fcntl(standard, F_DUPFD_CLOEXEC, 3);
                if (shared >= 0) {
                    ::close(fd);
                    target->m_device = std::make_unique<Descriptor>(shared, false);
                    return target;
                }
            }
        }
        // The temporary file goes beside the file the links lead to, so the links stay.
        // Another hard link would be split off by a replacement.
        char *const real = ::realpath(name.constData(), nullptr);
        QString ignored;
        const bool replaced = real && status.st_nlink == 1 && target->replace(QByteArray(real), &status, &ignored);
        std::free(real);
        if (replaced) {
            ::close(fd);
            return target;
        }
    }
    target->m_device = std::make_unique<Descriptor>(fd, S_ISREG(status.st_mode));
    return target;
}

bool OutputTarget::replace(const QByteArray &file, const struct stat *old, QString *error)
{
    const fs::path path(file.toStdString());
    const fs::path directory = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // Hidden, and short enough for any file system whatever the name's length.
    QByteArray pattern = bytesOf(directory / ("." + path.filename().string().substr(0, 200) + ".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = reasonOfErrno(errno);
        return false;
    }
    bool kept;
    if (old) {
        // The owner first: a change of owner drops the set-id bits that the mode restores.
        kept = ::fchown(fd, old->st_uid, old->st_gid) == 0 && ::fchmod(fd, old->st_mode & 07777) == 0;
    } else {
        // A new file gets what the shell would give it.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        kept = ::fchmod(fd, 0666 & ~mask) == 0;
    }
    if (!kept) {
        *error = reasonOfErrno(errno);
        ::close(fd);
        ::unlink(pattern.constData());
        return false;
    }
    m_device = std::make_unique<Descriptor>(fd, false);
    m_replacement = pattern;
    m_replaced = file;
    return true;
}

QIODevice &OutputTarget::device()
{
    return *m_device;
}

bool OutputTarget::finish(QString *error)
{
    if (!m_device->release(!m_replacement.isEmpty(), error))
        return false;
    if (m_replacement.isEmpty())
        return true;
    if (::rename(m_replacement.constData(), m_replaced.constData()) != 0) {
        *error = reasonOfErrno(errno);
        return false;
    }
    m_replacement.clear();
    return true;
}

bool sameFile(const QString &a, const QString &b)
{
    std::error_code error;
    return fs::equivalent(filesystemPath(a), filesystemPath(b), error) && !error;
}
