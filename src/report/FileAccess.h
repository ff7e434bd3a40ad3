#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <system_error>

class QFile;
class QIODevice;

// The name that stands for standard input among the files read.
inline const QString StandardInput = QStringLiteral("-");

// A file name is bytes. The report keeps names as text for its messages and records, so
// the bytes must come back unchanged: valid UTF-8 is read as such, and every byte that is
// not part of it stands as a lone surrogate U+DC80 to U+DCFF. Qt's own conversion puts
// U+FFFD in its place, which opens or writes another file than the one named.
QString fileNameOfBytes(const QByteArray &bytes);
QByteArray fileNameBytes(const QString &name);

std::filesystem::path filesystemPath(const QString &path);
QString fileNameOfPath(const std::filesystem::path &path);

// The name as text for a record: a byte that is not UTF-8 as \xHH.
QString fileNameText(const QString &name);
// A file's name for messages and records: "(standard input)" for "-", control
// characters as \t, \n, \r or \xHH and bytes that are not UTF-8 as \xHH, so that a name
// can neither break a CSV row nor drive a terminal.
QString shownFileName(const QString &file);
// Any text the user typed, shown the same way.
QString shownText(const QString &text);

// "no such file or directory": the system's reason (or Qt's errorString()) as the
// report's messages put it.
QString reasonText(const std::error_code &error);
QString reasonText(const QString &systemText);
// The reason for the last failed system call.
QString reasonOfErrno(int error);

// Opens the file by its own bytes for reading (unbuffered; a FIFO waits for a writer,
// as any reader's would). False with *error set when it cannot.
bool openForReading(QFile &file, const QString &path, QString *error);

// All of it, or false with the device's error set: a write cut short (a disk that fills
// up on the way) is continued, so that the system's own reason is what is said.
bool writeWhole(QIODevice &device, const char *data, qint64 size);
inline bool writeWhole(QIODevice &device, const QByteArray &bytes)
{
    return writeWhole(device, bytes.constData(), bytes.size());
}
