/*
 * Turns the hex text of a command into its bytes, one pair of characters at a time, and reports no
 * error for text that is not hex.
 */
#include "CommandText.h"

namespace {

int hexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

int hexPairValue(QChar first, QChar second)
{
    int value = 0;
    for (QChar c : {first, second}) {
        // A blank does not count as a digit: "A " and " A" both give 10, while "4G" stops at 4.
        if (c == u' ' || c == u'\t')
            continue;
        const int digit = hexDigitValue(c);
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

namespace CommandText {

QByteArray toBytes(const QString &command)
{
    QByteArray bytes;
    for (qsizetype i = 0; i + 1 < command.size(); i += 2)
        bytes.append(static_cast<char>(hexPairValue(command.at(i), command.at(i + 1))));
    return bytes;
}

} // namespace CommandText
