/*
 * Reports a failed exchange to the user and, when dumpFlag is 1, first appends a hex dump of the
 * receive buffer to serial.dmp. If that file cannot be opened or written, SerialDump throws, and
 * neither the message box nor the Ready status follows.
 */
#include "SerialLink.h"

#include "DaverurError.h"
#include "Prompts.h"
#include "ShowStatus.h"
#include "TextTable.h"

#include <QDir>
#include <QFile>

namespace {
const QByteArray CrLf = QByteArrayLiteral("\r\n");
}

QByteArray SerialLink::dumpBlock(const QByteArray &receiveBuffer)
{
    QByteArray block;
    block += " ========== DUMP START ==============" + CrLf;
    block += CrLf;
    // 20 bytes give two lines, the second with 4 values; an empty buffer gives only the start and
    // end marks.
    for (int line = 0; line * 16 < receiveBuffer.size(); ++line) {
        // The offset is decimal, so the second line starts with 0016, while the values are
        // hexadecimal without a leading zero: 10 prints as A.
        block += QByteArray::number(line * 16).rightJustified(4, '0') + ": ";
        for (char c : receiveBuffer.mid(line * 16, 16))
            block += ' ' + QByteArray::number(static_cast<quint8>(c), 16).toUpper();
        // Each dump line carries its own CrLf and is then ended like every line.
        block += CrLf + CrLf;
    }
    block += CrLf;
    block += " ========== DUMP END ===============" + CrLf;
    return block;
}

void SerialLink::SerialDump(const QString &routineName, qint16 dumpFlag)
{
    ShowStatus(QStringLiteral("Communication with Ordel failed, writing DUMP file...."), 1, 1);
    if (dumpFlag == 1) {
        QFile file(QDir(params.AppDir).filePath(QStringLiteral("serial.dmp")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            throw DaverurError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
        const QByteArray block = dumpBlock(m_receiveBuffer);
        // write() may only fill the file object's buffer; flush() makes a full disk show up here,
        // while it can still be reported.
        if (file.write(block) != block.size() || !file.flush())
            throw DaverurError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    }
    const QString text = LoadText(174, params.LanguageOffset) + routineName + QStringLiteral("\r\n")
                         + LoadText(175, params.LanguageOffset);
    m_prompts.messageBox(text, QStringLiteral("Brelmo"), MsgStyle::Question);
    ShowStatus(QStringLiteral("Ready") + QString(51, u' '), 1, 1);
}
