#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

class QFile;
class QSaveFile;

// A file the report writes (--html, --output): where a shell's > would write, and never
// more than that. A regular file, also one reached through symbolic links, is written
// to a temporary file beside it that takes its place only when all is written, keeping
// its permissions: a reader never sees half a page, and a write that fails leaves the old
// file as it was. A FIFO or a character device (/dev/stdout, /dev/null) is written into, as
// the shell would: it is never replaced by a file. A directory, a block device or a
// socket is refused.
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
    // Puts what was written in place. False with *error set when that failed; a regular
    // file is then as it was before.
    bool finish(QString *error);

private:
    explicit OutputTarget(const QString &path);

    QString m_path;
    std::unique_ptr<QSaveFile> m_replacement;
    std::unique_ptr<QFile> m_inPlace;
};

// Whether both paths name one existing file: by links, other spellings or hard links.
bool sameFile(const QString &a, const QString &b);
