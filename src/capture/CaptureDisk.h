#pragma once

#include <QFile>
#include <QString>
#include <memory>

// What the capture log does to the disk, in one place: a test can watch every write and
// every sync, in order, by overriding it.
class CaptureDisk {
public:
    virtual ~CaptureDisk() = default;

    // Opens the file for appending, creating it; *created tells whether it is new. Only a
    // regular file is taken, and without waiting: a FIFO, a device or a socket at the name
    // is refused (*why says which it is).
    virtual std::unique_ptr<QFile> open(const QString &path, bool *created, QString *why);
    // The whole of the bytes or nothing: a write cut short (disk full, a size limit) is
    // taken back, so the file never holds half a line.
    virtual bool append(QFile &file, const QByteArray &bytes, QString *why);
    // The file's data on stable storage.
    virtual bool sync(QFile &file, QString *why);
    // The directory's entries on stable storage: a new file's name survives a power cut.
    virtual bool syncDirectory(const QString &directory, QString *why);
    // False when the path no longer names the open file: removed, renamed, or replaced.
    virtual bool stillNamed(const QFile &file, const QString &path);
};
