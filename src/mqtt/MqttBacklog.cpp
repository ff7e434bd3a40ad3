/*
 * Keeps a mark on disk that names the last acknowledged call and its capture file, and rebuilds
 * calls from the capture files. MarkFile::write() puts the text through writeSynced();
 * MarkFile::read() checks its form and brings an older id into today's form. callsFrom() takes the
 * mark's file name but not its id, so it returns that file's calls from the first line on, and
 * passing over those up to the id is left to the caller.
 */
#include "MqttBacklog.h"

#include "CaptureDisk.h"
#include "RegularFile.h"
#include "CaptureLine.h"
#include "CallRecord.h"
#include "LocalOffsets.h"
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

// Written and compared by the same constant: changing it makes read() refuse the marks already on
// disk.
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
    // The order matters: the data is synced before the rename, and the directory after it, so the
    // name never points to a half-written mark.
    const QByteArray name = QFile::encodeName(path);
    const QByteArray temporary = name + ".new";
    // O_TRUNC clears what an interrupted write left under this name; O_NOFOLLOW makes the open
    // fail if the name is a symbolic link.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *why = errorText();
        return false;
    }
    // A short write counts as failure, and then the sync is not tried.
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
    // The new mark is already in place here; false now means that the rename may not outlast a
    // power cut.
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

// The name does not fit the daily pattern, so callsFrom(), which lists hidden files too, passes
// the mark over.
QString markPath(const QString &captureDirectory, const QString &site)
{
    return QDir(captureDirectory).filePath(QStringLiteral(".daverurd-mqtt-%1").arg(site));
}

std::optional<Mark> MarkFile::read(QString *why) const
{
    // *why is left untouched here, so a caller that tells a missing mark from a bad one by it must
    // hand it in empty.
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    QByteArray bytes;
    if (!RegularFile::read(m_path, &bytes, why))
        return std::nullopt;
    // Three lines, each ended by a newline, split into four pieces with the last one empty; a file
    // cut off before its final newline is refused.
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 4 || lines[0] != MarkHeader || !lines[3].isEmpty()
        || !dayOfDailyName(QString::fromUtf8(lines[1])).isValid()) {
        *why = QStringLiteral("it is not what daverurd writes there");
        return std::nullopt;
    }
    return Mark{QString::fromUtf8(lines[1]), currentId(QString::fromUtf8(lines[2]))};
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
    // "05-03-24.log" is 5 March. A name that fits the pattern but not the calendar, such as
    // "31-02-24.log", gives an invalid date as well.
    return QDate(yearOfTwoDigits(match.captured(3).toInt()), match.captured(2).toInt(), match.captured(1).toInt());
}

std::vector<Call> callsFrom(const QString &directory, const QString &firstFile, const QString &site,
                            QStringList *unreadable)
{
    const QDate firstDay = dayOfDailyName(firstFile);
    if (!firstDay.isValid())
        return {};
    std::vector<std::pair<QDate, QString>> days;
    // System adds entries such as broken links, which Files alone leaves out, so one with a daily
    // name still reaches the read below.
    for (const QString &name : QDir(directory).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QDate day = dayOfDailyName(name);
        if (day.isValid() && day >= firstDay)
            days.emplace_back(day, name);
    }
    // Sorted by date, since by name "01-04-24.log" would come before "31-03-24.log".
    std::sort(days.begin(), days.end());

    std::vector<Call> calls;
    LocalOffsets offsets;
    for (const auto &[day, name] : days) {
        QByteArray bytes;
        QString why;
        if (!RegularFile::read(QDir(directory).filePath(name), &bytes, &why)) {
            *unreadable << QStringLiteral("%1: %2").arg(QDir(directory).filePath(name), why);
            // The later days are still read, so the result can have a gap that shows in
            // *unreadable alone.
            continue;
        }
        // New for each file, so the count of calls sharing a second begins afresh with each day's
        // file.
        SameSecondCalls repeats;
        forEachCapturedCall(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                            [&](const CapturedCall &c) {
                                const CallRecord call = CallRecord::fromCaptured(
                                    c, offsets, repeats.next(c.extension, c.day, c.start));
                                calls.push_back({call.id(), MqttPayloads::call(call, site), name});
                            });
    }
    return calls;
}

QString currentId(const QString &id)
{
    // "site:20240305T101500:21:2" becomes "20240305T101500-21-2", and without the ":2" it ends at
    // "-21". An id already in today's form has no colon and comes back unchanged.
    static const QRegularExpression earlier(QStringLiteral("^[^:]+:(\\d{8}T\\d{6}):(2[1-8])(?::(\\d+))?$"));
    const QRegularExpressionMatch match = earlier.match(id);
    if (!match.hasMatch())
        return id;
    const QString repeat = match.captured(3);
    return match.captured(1) + u'-' + match.captured(2) + (repeat.isEmpty() ? QString() : u'-' + repeat);
}

} // namespace MqttBacklog
