/*
 * Reads a password file in one bounded read, splits it at the first LF and refuses content that
 * breaks the rule. On refusal the reason goes to *why, which must not be null.
 */
#include "PasswordFile.h"

#include <QFile>

namespace PasswordFile {

std::optional<QByteArray> read(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // A FIFO or a device would never end: read no more than a password file can hold.
    QByteArray content = file.read(LargestFile + 1);
    // The one byte asked for beyond the limit tells a file of exactly 4096 bytes, accepted, from a
    // longer one.
    if (content.size() > LargestFile) {
        *why = QStringLiteral("%1 is larger than a password file can be (%2 bytes)").arg(path).arg(LargestFile);
        return std::nullopt;
    }
    const qsizetype lineEnd = content.indexOf('\n');
    QByteArray password = lineEnd < 0 ? content : content.left(lineEnd);
    // Drops one CR, so "abc" with CR LF gives "abc"; spaces stay part of the password.
    if (password.endsWith('\r'))
        password.chop(1);
    const QByteArray rest = lineEnd < 0 ? QByteArray() : content.mid(lineEnd + 1);
    // Wiped only after both parts are taken from it.
    content.fill('\0');
    for (const char c : rest) {
        if (c != '\n' && c != '\r') {
            password.fill('\0');
            *why = QStringLiteral("%1 holds more than one line; the password is its first line alone").arg(path);
            return std::nullopt;
        }
    }
    if (password.isEmpty()) {
        *why = QStringLiteral("%1 holds no password on its first line").arg(path);
        return std::nullopt;
    }
    return password;
}

} // namespace PasswordFile
