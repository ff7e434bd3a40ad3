#pragma once

#include <QFile>
#include <QString>
#include <memory>

// Files the programs write and read by name, opened without waiting: a FIFO at the name
// would hold the event loop up until a partner came, and a device or a socket is no place
// for a record. Only a regular file is taken; *why says what stands there instead.
namespace RegularFile {

// Opens for appending, creating the file (through a link to one not there yet, too);
// *created tells whether it is new. `mode` adds to WriteOnly | Append, e.g. Unbuffered.
std::unique_ptr<QFile> openForAppending(const QString &path, bool *created, QString *why,
                                        QIODevice::OpenMode mode = {});

// The whole of a file.
bool read(const QString &path, QByteArray *bytes, QString *why);

// Whether a *why above says that something other than a regular file stands at the name.
bool refusedAsNotRegular(const QString &why);

} // namespace RegularFile
