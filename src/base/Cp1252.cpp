/*
 * Converts text to and from single Windows-1252 bytes, with one table serving both directions:
 * decoding indexes it by byte, encoding searches it for the character.
 */
#include "Cp1252.h"

#include <QList>

namespace {

// Bytes 0x80 to 0x9F; every other byte is the character with the same code.
constexpr char16_t HighControlRange[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// Gives the byte for a code point, or -1 if there is none. U+20AC is found at index 0 and gives
// 0x80; U+0085 gives -1, since byte 0x85 stands for U+2026.
int byteFor(uint c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i) {
        if (HighControlRange[i] == c)
            return 0x80 + i;
    }
    return -1;
}

} // namespace

QByteArray toCp1252(const QString &text, bool *ok)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    bool allMapped = true;
    // Whole code points, so a character stored as a surrogate pair becomes one '?', not two.
    for (const uint c : text.toUcs4()) {
        const int b = byteFor(c);
        if (b < 0) {
            allMapped = false;
            bytes.append('?');
        } else {
            bytes.append(static_cast<char>(b));
        }
    }
    if (ok)
        *ok = allMapped;
    return bytes;
}

QString fromCp1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        text.append(b >= 0x80 && b <= 0x9F ? QChar(HighControlRange[b - 0x80]) : QChar(b));
    }
    return text;
}
