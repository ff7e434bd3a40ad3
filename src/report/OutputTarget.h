#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

struct stat;

// A file the report writes (--html, --output): where a shell's > would write, and never
// more than that. A regular file, also one reached through symbolic links, is written
// to a temporary file beside it that takes its place only when all is written, with the
// old file's owner, group and permissions: a reader never sees half a page, and a write
// that fails leaves the old file as it was. Where the file cannot be replaced that way
// (its directory is not writable, another hard link leads to it, its owner cannot be
// kept) it is written in place as > would: emptied when the first byte comes, then
// written. A FIFO or a character device (/dev/stdout, /dev/null) is written into, as the
// shell would: it is never replaced by a file; so is the file that standard output or
// error goes to, through that descriptor. A directory, a block device or a socket
// is refused.
class OutputTarget {
public:
    // Checks and opens the target before anything is read, so that a target that cannot
    // be written fails at once. Null with *error set (for the user) when it cannot be.
    static std::unique_ptr<OutputTarget> open(const QString &path, QString *error);
    ~OutputTarget();
    OutputTarget(const OutputTarget &) = delete;
    OutputTarget &operator=(const OutputTarget &) = delete;

    const QString &path() const { return m_path; }
    QIODevice &device();
    // Puts what was written in place. False with *error set when that failed; a replaced
    // file is then as it was before.
    bool finish(QString *error);

private:
    class Descriptor;

    explicit OutputTarget(const QString &path);
    // Writes to a new file beside `file` that takes its place at the end, with the owner,
    // group and permissions of `old` (a new file's when null); false with *error set.
    bool replace(const QByteArray &file, const struct stat *old, QString *error);

    QString m_path;
    std::unique_ptr<Descriptor> m_device;
    QByteArray m_replacement; // the temporary file's bytes name, empty when written in place
    QByteArray m_replaced;    // the file it takes the place of
};

// Whether both paths name one existing file: by links, other spellings or hard links.
bool sameFile(const QString &a, const QString &b);
