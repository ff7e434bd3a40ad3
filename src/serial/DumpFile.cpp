#include "DumpFile.h"

#include "Cp1252.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray CrLf = QByteArrayLiteral("\r\n");

QByteArray hexLines(const QByteArray &bytes)
{
    QByteArray lines;
    for (int line = 0; line * 16 < bytes.size(); ++line) {
        lines += QByteArray::number(line * 16).rightJustified(4, '0') + ": ";
        for (char c : bytes.mid(line * 16, 16))
            lines += ' ' + QByteArray::number(static_cast<quint8>(c), 16).toUpper();
        // Each dump line carries its own CrLf and is then ended like every line.
        lines += CrLf + CrLf;
    }
    return lines;
}

} // namespace

namespace DumpFile {

QByteArray block(const QByteArray &receiveBuffer)
{
    return " ========== DUMP START ==============" + CrLf + CrLf + hexLines(receiveBuffer) + CrLf
           + " ========== DUMP END ===============" + CrLf;
}

QByteArray skippedBlock(const QString &reason, const QByteArray &bytes)
{
    return " ========== SKIPPED: " + toCp1252(reason) + " ==============" + CrLf + CrLf + hexLines(bytes) + CrLf
           + " ========== SKIPPED END ===============" + CrLf;
}

QString append(const QString &directory, const QByteArray &block, qint64 maxBytes)
{
    const QString path = QDir(directory).filePath(Name);
    const QFileInfo info(path);
    if (info.isFile() && info.size() > 0 && info.size() + block.size() > maxBytes) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }
    // Without waiting, and only into a regular file: a FIFO at the name would hold the
    // monitor up until something read it.
    bool created = false;
    QString why;
    const std::unique_ptr<QFile> file = RegularFile::openForAppending(path, &created, &why);
    if (!file)
        return QStringLiteral("Cannot write %1: %2").arg(path, why);
    if (file->write(block) != block.size() || !file->flush())
        return QStringLiteral("Cannot write %1: %2").arg(path, file->errorString());
    return {};
}

} // namespace DumpFile
