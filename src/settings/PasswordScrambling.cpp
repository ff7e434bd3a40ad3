/*
 * Converts passwords between clear and stored form by subtracting each Windows-1252 code from the
 * key. The subtraction undoes itself: with key 200, "K" (75) is stored as 125, and 200 - 125 gives
 * 75 again. Empty text stays empty, and one failing character voids the whole result.
 */
#include "Settings.h"

#include "Cp1252.h"

std::optional<QString> PW_Crypt(const QString &text, int scrambleKey)
{
    if (text.isEmpty())
        return QString();
    bool representable = false;
    const QByteArray codes = toCp1252(text, &representable);
    QByteArray scrambled;
    scrambled.reserve(codes.size());
    for (const char c : codes) {
        // Through unsigned char, since plain char may be signed and codes from 128 up would turn
        // negative.
        const int code = scrambleKey - static_cast<unsigned char>(c);
        // A character above the key would need a negative code.
        if (!representable || code < 0 || code > 255)
            return std::nullopt;
        scrambled.append(static_cast<char>(code));
    }
    return fromCp1252(scrambled);
}

std::optional<QString> PW_decrypt(const QString &text, int scrambleKey)
{
    if (text.isEmpty())
        return QString();
    bool representable = false;
    const QByteArray codes = toCp1252(text, &representable);
    QByteArray clear;
    clear.reserve(codes.size());
    for (const char c : codes) {
        // The absolute value also accepts stored codes above the key: with key 200, 220 reads as
        // 20.
        const int code = qAbs(scrambleKey - static_cast<unsigned char>(c));
        if (!representable || code > 255)
            return std::nullopt;
        clear.append(static_cast<char>(code));
    }
    return fromCp1252(clear);
}
