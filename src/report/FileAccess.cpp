/*
 * Moves file names between bytes, the text that keeps stray bytes as lone surrogates, and what may
 * be shown, and opens and writes files with errors worded for messages. Names come in through
 * fileNameOfBytes() and go back to the system through fileNameBytes(), which openForReading() and
 * filesystemPath() use; fileNameText() and shownText() go one way, for people and records. The
 * conversions back and to shown text share escapedByteAt() as their test, so a change to the
 * encoding belongs there and in fileNameOfBytes().
 */
#include "FileAccess.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char16_t EscapedByte = 0xDC00; // + the byte, 0x80 to 0xFF

// The length of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), 0 when there is none.
int sequenceAt(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = *p;
    if (b < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        // ED B3 A9 would decode to U+DCE9, the same unit that stands for a stray byte 0xE9. The
        // limit 0x9F refuses it, and its three bytes are escaped one by one.
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is compared first, so that a sequence cut off at the end of the name is not read
    // past it.
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

// The byte that the character at i stands for, or -1: a lone surrogate, not the second
// half of a pair (U+1F4DE is D83D DCDE).
int escapedByteAt(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (c < EscapedByte + 0x80 || c > EscapedByte + 0xFF || (i > 0 && text.at(i - 1).isHighSurrogate()))
        return -1;
    return c - EscapedByte;
}

QString hexByte(unsigned value)
{
    return QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
}

} // namespace

QString fileNameOfBytes(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = p + bytes.size();
    QString name;
    name.reserve(bytes.size());
    while (p < end) {
        const int length = sequenceAt(p, end);
        if (length == 0) {
            name += QChar(static_cast<char16_t>(EscapedByte + *p));
            // Go on one byte later, not a whole sequence: in C3 41 the C3 is escaped and the 41 is
            // still read as "A".
            ++p;
            continue;
        }
        name += QString::fromUtf8(reinterpret_cast<const char *>(p), length);
        p += length;
    }
    return name;
}

QByteArray fileNameBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const int byte = escapedByteAt(name, i);
        if (byte < 0)
            continue;
        // The run between two escaped bytes is converted in one piece, which keeps surrogate pairs
        // whole. The units a, U+DCE9, b give the bytes 61 E9 62.
        bytes += QStringView(name).mid(plainFrom, i - plainFrom).toUtf8();
        bytes += static_cast<char>(byte);
        plainFrom = i + 1;
    }
    bytes += QStringView(name).mid(plainFrom).toUtf8();
    return bytes;
}

std::filesystem::path filesystemPath(const QString &path)
{
    return std::filesystem::path(fileNameBytes(path).toStdString());
}

QString fileNameOfPath(const std::filesystem::path &path)
{
    return fileNameOfBytes(QByteArray::fromStdString(path.string()));
}

QString fileNameText(const QString &name)
{
    QString text;
    text.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const int byte = escapedByteAt(name, i);
        if (byte >= 0)
            text += hexByte(static_cast<unsigned>(byte));
        else
            text += name.at(i);
    }
    return text;
}

QString shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        // Asked before the range test below, which would let U+DCE9 through as printable.
        if (const int byte = escapedByteAt(text, i); byte >= 0) {
            shown += hexByte(static_cast<unsigned>(byte));
            continue;
        }
        if (u >= 0x20 && u != 0x7f && (u < 0x80 || u > 0x9f)) {
            shown += c;
            continue;
        }
        switch (u) {
        case u'\t':
            shown += QLatin1String("\\t");
            break;
        case u'\n':
            shown += QLatin1String("\\n");
            break;
        case u'\r':
            shown += QLatin1String("\\r");
            break;
        default:
            shown += hexByte(u);
        }
    }
    return shown;
}

QString shownFileName(const QString &file)
{
    if (file == StandardInput)
        return QStringLiteral("(standard input)");
    return shownText(file);
}

QString reasonText(const std::error_code &error)
{
    return reasonText(QString::fromLocal8Bit(error.message()));
}

QString reasonText(const QString &systemText)
{
    QString text = systemText;
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

QString reasonOfErrno(int error)
{
    return reasonText(std::error_code(error, std::generic_category()));
}

bool openForReading(QFile &file, const QString &path, QString *error)
{
    const QByteArray bytes = fileNameBytes(path);
    int fd;
    do {
        // Interrupted by a signal, as can happen while a FIFO waits for its writer, the open is
        // tried again. O_CLOEXEC keeps the descriptor from programs started later, O_NOCTTY keeps
        // a terminal from becoming the controlling one.
        fd = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = reasonOfErrno(errno);
        return false;
    }
    // On success the QFile owns fd and closes it. On failure it is still ours, so it is closed
    // here, after the error text has been taken.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *error = reasonText(file.errorString());
        ::close(fd);
        return false;
    }
    return true;
}

bool writeWhole(QIODevice &device, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = device.write(data, size);
        // 0 bytes taken counts as a failure too, or the loop might never end. If 6 of 10 bytes are
        // written, the next round offers the remaining 4.
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}
