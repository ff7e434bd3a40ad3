#include "SerialLink.h"

#include "ShowStatus.h"

#include <chrono>
#include <thread>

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

// The value of the hex digits in front of the first other character, blanks skipped;
// 0 when there are none.
int hexPairValue(QChar first, QChar second)
{
    int value = 0;
    for (QChar c : {first, second}) {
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

QByteArray SerialLink::commandBytes(const QString &command)
{
    QByteArray bytes;
    for (qsizetype i = 0; i + 1 < command.size(); i += 2)
        bytes.append(static_cast<char>(hexPairValue(command.at(i), command.at(i + 1))));
    return bytes;
}

qint16 SerialLink::befehlt2ordel(const QString &command, const QString &statusText, qint16 answerLength)
{
    m_commandBuffer.clear();
    if (!serial().PortOpen())
        OpenPort();
    m_commandBuffer = commandBytes(command);
    const qint16 written = WritePort(m_commandBuffer);
    ShowStatus(statusText, 0, 2);
    if (answerLength > 0)
        return ReadCommPort(answerLength);
    return written;
}

qint16 SerialLink::WritePort(const QByteArray &text)
{
    SerialControl &port = serial();
    if (port.OutBufferCount() > 0)
        port.setOutBufferCount(0);
    // An answer read after this command starts with what arrives after it.
    (void)port.Input();
    m_kept.clear();
    port.setOutput(text);
    WaitSeconds(params.WriteDelay);
    return static_cast<qint16>(text.size());
}

void SerialLink::WaitSeconds(float seconds)
{
    // A steady clock cannot jump at midnight or when the wall clock is set.
    using namespace std::chrono;
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    for (auto now = steady_clock::now(); now < end; now = steady_clock::now())
        std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, milliseconds(2)));
}
