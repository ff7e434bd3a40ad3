#pragma once

// Value forms shared by the reader and the writer of the settings file.

#include <QString>
#include <QtGlobal>

namespace SettingsFormat {

// A decimal integer as the file holds it: optional blanks around, an optional sign, digits.
struct Integer {
    bool isNumber = false;
    bool fits16 = false; // a number within the 16-bit signed range
    qint16 value = 0;
};
Integer readInteger(const QString &text);

// A time of day as "hh:mm". An empty text stays empty; a text that is no time of day is
// kept as it is, so that a rewrite carries it over unchanged.
QString timeOfDay(const QString &text);

inline bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace SettingsFormat
