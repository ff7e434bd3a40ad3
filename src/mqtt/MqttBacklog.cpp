#include "MqttBacklog.h"

#include "CaptureDisk.h"
#include "CaptureLine.h"
#include "Cp1252.h"
#include "FinishedCall.h"
#include "MqttPayloads.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace MqttBacklog {

namespace {

constexpr char MarkHeader[] = "daverurd mqtt delivered";

QByteArray markText(const Mark &mark)
{
    return QByteArray(MarkHeader) + '\n' + mark.file.toUtf8() + '\n' + mark.id.toUtf8() + '\n';
}

#ifdef Q_OS_UNIX
QString errorText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The whole text to a new file beside the mark, on stable storage before it replaces the
// mark.
bool writeSynced(const QString &path, const QByteArray &text, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *why = errorText();
        return false;
    }
    const bool written = ::write(fd, text.constData(), static_cast<std::size_t>(text.size())) == text.size()
                         && ::fdatasync(fd) == 0;
    if (!written)
        *why = errorText();
    ::close(fd);
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        if (written)
            *why = errorText();
        ::unlink(temporary.constData());
        return false;
    }
    QString directoryNotSynced;
    CaptureDisk disk;
    if (!disk.syncDirectory(QFileInfo(path).absolutePath(), &directoryNotSynced)) {
        *why = directoryNotSynced;
        return false;
    }
    return true;
}
#else
bool writeSynced(const QString &path, const QByteArray &text, QString *why)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    *why = file.errorString();
    return false;
}
#endif

} // namespace

QString markPath(const QString &captureDirectory, const QString &site)
{
    return QDir(captureDirectory).filePath(QStringLiteral(".daverurd-mqtt-%1").arg(site));
}

std::optional<Mark> MarkFile::read(QString *why) const
{
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    QByteArray bytes;
    if (!CaptureDisk::readRegular(m_path, &bytes, why))
        return std::nullopt;
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 4 || lines[0] != MarkHeader || !lines[3].isEmpty()
        || !dayOfDailyName(QString::fromUtf8(lines[1])).isValid()) {
        *why = QStringLiteral("it is not what daverurd writes there");
        return std::nullopt;
    }
    return Mark{QString::fromUtf8(lines[1]), QString::fromUtf8(lines[2])};
}

bool MarkFile::write(const Mark &mark, QString *why) const
{
    return writeSynced(m_path, markText(mark), why);
}

QDate dayOfDailyName(const QString &name)
{
    static const QRegularExpression daily(QStringLiteral("^(\\d\\d)-(\\d\\d)-(\\d\\d)\\.log$"));
    const QRegularExpressionMatch match = daily.match(name);
    if (!match.hasMatch())
        return {};
    return QDate(yearOfTwoDigits(match.captured(3).toInt()), match.captured(2).toInt(), match.captured(1).toInt());
}

std::vector<Call> callsFrom(const QString &directory, const QString &firstFile, CallIds &ids, QStringList *unreadable)
{
    const QDate firstDay = dayOfDailyName(firstFile);
    if (!firstDay.isValid())
        return {};
    std::vector<std::pair<QDate, QString>> days;
    for (const QString &name : QDir(directory).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QDate day = dayOfDailyName(name);
        if (day.isValid() && day >= firstDay)
            days.emplace_back(day, name);
    }
    std::sort(days.begin(), days.end());

    std::vector<Call> calls;
    for (const auto &[day, name] : days) {
        QByteArray bytes;
        QString why;
        if (!CaptureDisk::readRegular(QDir(directory).filePath(name), &bytes, &why)) {
            *unreadable << QStringLiteral("%1: %2").arg(QDir(directory).filePath(name), why);
            continue;
        }
        qsizetype start = 0;
        while (start < bytes.size()) {
            const qsizetype lineFeed = bytes.indexOf('\n', start);
            const bool terminated = lineFeed >= 0;
            qsizetype end = terminated ? lineFeed : bytes.size();
            const qsizetype next = end + 1;
            if (end > start && bytes.at(end - 1) == '\r')
                --end;
            const std::string_view line(bytes.constData() + start, static_cast<std::size_t>(end - start));
            start = next;
            const ParsedLine parsed = parseCaptureLine(line, terminated);
            if (parsed.kind != LineKind::Call)
                continue;
            const CapturedCall &c = parsed.call;
            const int row = c.extension - Ordel::FirstExtension;
            const QDateTime begun(dateOfDayNumber(c.day), QTime::fromMSecsSinceStartOfDay(c.start * 1000));
            const QString digits = fromCp1252(QByteArray(c.digits.data(), static_cast<qsizetype>(c.digits.size())));
            const QString description =
                fromCp1252(QByteArray(c.description.data(), static_cast<qsizetype>(c.description.size())));
            const FinishedCall finished{row, begun, begun.addSecs(c.seconds), c.seconds, digits};
            const QString id = ids.next(row, begun);
            calls.push_back({id, MqttPayloads::call(id, finished, description), name});
        }
    }
    return calls;
}

} // namespace MqttBacklog
