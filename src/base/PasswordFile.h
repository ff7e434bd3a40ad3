#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// One rule for every password file (the web view's and the broker's): the password is the
// file's first line, without its line end (LF or CR LF); anything after that line must be
// empty lines. An empty first line, more lines, or a file larger than a password file can
// be is refused with the reason, so that no password is ever guessed.
namespace PasswordFile {

// What the help texts, the README and the manual pages say of it, in these words.
inline constexpr const char *Rule = "the password on the first line of the file (its line end is not part of it; "
                                    "nothing but empty lines may follow)";
inline constexpr qint64 LargestFile = 4096;

// The password, or nothing with *why set ("cannot read PATH: ...", "PATH holds ...").
std::optional<QByteArray> read(const QString &path, QString *why);

} // namespace PasswordFile
