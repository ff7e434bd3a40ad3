#pragma once

#include <QByteArray>
#include <QString>

// serial.dmp: blocks of received bytes in hex, appended when communication with the
// exchange fails or a message cannot be used.
namespace DumpFile {

inline const QString Name = QStringLiteral("serial.dmp");

// The receive buffer as the dump shows it: 16 bytes a line, each line followed by an
// empty one, between the START and END lines.
QByteArray block(const QByteArray &receiveBuffer);

// A message that was received but not used, with the reason, in the dump's line form.
QByteArray skippedBlock(const QString &reason, const QByteArray &bytes);

// serial.dmp grows to about this size; then it becomes serial.dmp.1 (replacing an older
// one) and a new serial.dmp begins, so two files at most hold the latest dumps.
constexpr qint64 MaxBytes = 1024 * 1024;

// Appends to serial.dmp in the directory. Empty when done; else why it could not.
QString append(const QString &directory, const QByteArray &block, qint64 maxBytes = MaxBytes);

} // namespace DumpFile
