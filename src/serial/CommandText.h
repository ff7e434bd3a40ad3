#pragma once

#include <QByteArray>
#include <QString>

// Commands for the exchange are written as hex text, two digits a byte.
namespace CommandText {

// The bytes a command text stands for. A lone last digit is dropped; a pair that is not
// two hex digits gives the value of the digits before its first other character (blanks
// skipped), 0 when there are none.
QByteArray toBytes(const QString &command);

} // namespace CommandText
