#include "CaptureLog.h"

#include "CaptureLine.h"

#include "Clock.h"
#include "Cp1252.h"
#include "Logging.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

CaptureLog::CaptureLog(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_ownDisk(std::make_unique<CaptureDisk>()), m_disk(m_ownDisk.get())
{
    m_retry.setInterval(RetryInterval);
    connect(&m_retry, &QTimer::timeout, this, &CaptureLog::writeKept);
}

CaptureLog::~CaptureLog() = default;

void CaptureLog::setState(State state)
{
    const bool was = capturing();
    m_state = state;
    if (was != capturing())
        announce();
}

void CaptureLog::announce()
{
    emit statusChanged(capturing(), capturing() ? m_fileName : QString());
}

// ---- Files and lines

std::unique_ptr<QFile> CaptureLog::openFile(const QString &path, QString *why)
{
    bool created = false;
    auto file = m_disk->open(path, &created, why);
    const QString directory = QFileInfo(path).absolutePath();
    if (!file && m_mayMakeDirectory && !QFileInfo::exists(directory) && QDir().mkpath(directory)) {
        // The directory this program made at its start is gone: it makes it again.
        qCWarning(lcCapture) << "made the capture directory again:" << directory;
        file = m_disk->open(path, &created, why);
    }
    // A new file's name must survive a power cut as well as its lines.
    QString notSynced;
    if (file && created && !m_disk->syncDirectory(directory, &notSynced))
        qCWarning(lcCapture) << "cannot sync the directory" << directory << notSynced;
    return file;
}

void CaptureLog::adopt(const QString &name, const QString &path, std::unique_ptr<QFile> file)
{
    m_fileName = name;
    m_path = path;
    m_openedOn = m_clock.now().date();
    m_file = std::move(file);
    qCDebug(lcCapture) << "capturing into" << path << (m_file ? "" : "(not open yet)");
}

void CaptureLog::begin(const QString &name)
{
    // A bare daily name lies in the directory that is current when it is begun. A file
    // that cannot be made yet is named all the same: its lines wait in memory for it.
    const QString path = QDir::current().absoluteFilePath(name);
    QString why;
    adopt(name, path, openFile(path, &why));
}

bool CaptureLog::writeWhole(const QString &path, const QByteArray &bytes, QString *why)
{
    std::unique_ptr<QFile> earlier;
    QFile *file = nullptr;
    if (path != m_path) {
        // A line of an earlier file (the day before) that is still waiting for room.
        earlier = openFile(path, why);
        file = earlier.get();
    } else {
        if (!m_file)
            m_file = openFile(path, why);
        file = m_file.get();
    }
    if (!file || !m_disk->append(*file, bytes, why))
        return false;
    // On stable storage before the next event is taken: a power cut loses no line that
    // was written. The line is in the file either way; a failed sync is told.
    QString notSynced;
    if (!m_disk->sync(*file, &notSynced) && !m_troubleTold) {
        m_troubleTold = true;
        qCWarning(lcCapture) << "cannot sync" << path << notSynced;
        emit writeTrouble(path, notSynced, m_keptLimit);
    }
    return true;
}

void CaptureLog::checkFileNamed()
{
    if (!m_file || m_disk->stillNamed(*m_file, m_path))
        return;
    // Removed, renamed or its directory gone: lines written on would reach no file that
    // anyone can find. A new file begins under the name.
    m_file.reset();
    qCWarning(lcCapture) << "the capture file is no longer at" << m_path;
    emit fileVanished(m_path);
    writeBeginLines();
}

bool CaptureLog::keeps(const QString &path) const
{
    return m_keptPerFile.count(path) != 0;
}

std::deque<CaptureLog::KeptLine>::iterator CaptureLog::forget(std::deque<KeptLine>::iterator line)
{
    const auto file = m_keptPerFile.find(line->path);
    if (file != m_keptPerFile.end() && --file->second <= 0)
        m_keptPerFile.erase(file);
    return m_kept.erase(line);
}

void CaptureLog::keep(KeptLine line, const QString &why)
{
    const QString path = line.path;
    ++m_keptPerFile[path];
    m_kept.push_back(std::move(line));
    if (m_kept.size() > static_cast<std::size_t>(std::max(m_keptLimit, 1))) {
        forget(m_kept.begin());
        ++m_dropped;
    }
    if (!m_retry.isActive())
        m_retry.start();
    if (why.isEmpty() || m_troubleTold)
        return;
    m_troubleTold = true;
    qCWarning(lcCapture) << "cannot write" << path << why;
    emit writeTrouble(path, why, m_keptLimit);
}

void CaptureLog::writeLine(const QString &line, bool call)
{
    checkFileNamed();
    KeptLine kept{m_path, toCp1252(line) + CaptureFormat::LineEnd, call};
    if (keeps(m_path)) {
        // A file's lines keep their order: this one goes behind those still waiting.
        keep(std::move(kept), QString());
        writeKept();
        return;
    }
    QString why;
    if (!writeWhole(kept.path, kept.bytes, &why))
        keep(std::move(kept), why);
}

void CaptureLog::writeKept()
{
    // In order, file by file: a file that refuses a line is passed over with the rest of
    // its lines, and the others go on.
    QStringList refusing;
    for (auto line = m_kept.begin(); line != m_kept.end();) {
        QString why;
        if (refusing.contains(line->path) || !writeWhole(line->path, line->bytes, &why)) {
            if (!refusing.contains(line->path))
                refusing << line->path;
            ++line;
            continue;
        }
        line = forget(line);
    }
    if (!m_kept.empty())
        return;
    m_retry.stop();
    if (!m_troubleTold)
        return;
    m_troubleTold = false;
    emit writesRecovered(m_path, m_dropped);
}

void CaptureLog::writeBeginLines()
{
    writeLine(CaptureFormat::BlankLine);
    writeLine(CaptureFormat::markerLine(CaptureFormat::Marker::Begin, m_fileName, m_clock.now()));
    writeLine(CaptureFormat::BlankLine);
}

void CaptureLog::writeEndLines(CaptureFormat::Marker marker)
{
    writeLine(CaptureFormat::BlankLine);
    writeLine(CaptureFormat::markerLine(marker, m_fileName, m_clock.now()));
}

// ---- Starting and stopping

Outcome CaptureLog::start(const QString &fileName, bool chosenByUser)
{
    if (capturing())
        return Outcome::failed(Outcome::Failure::NotNow, QStringLiteral("a capture is on"));
    const QString path = QDir::current().absoluteFilePath(fileName);
    QString why;
    auto file = openFile(path, &why);
    if (!file)
        return Outcome::failed(Outcome::Failure::CaptureFile, QStringLiteral("Cannot open %1: %2").arg(path, why));
    adopt(fileName, path, std::move(file));
    m_chosenByUser = chosenByUser;
    writeBeginLines();
    setState(State::On);
    return Outcome::done();
}

void CaptureLog::stop()
{
    if (!capturing())
        return;
    const bool fileEnded = m_state == State::WaitingForLine;
    setState(State::Off);
    if (!fileEnded)
        writeEndLines(CaptureFormat::Marker::End);
    writeKept();
    m_file.reset();
}

void CaptureLog::close()
{
    writeKept();
    // What a reader of the files misses are the calls, told file by file.
    std::vector<std::pair<QString, int>> lost;
    for (const KeptLine &line : m_kept) {
        auto file = std::find_if(lost.begin(), lost.end(), [&](const auto &entry) { return entry.first == line.path; });
        if (file == lost.end())
            file = lost.insert(lost.end(), {line.path, 0});
        file->second += line.call ? 1 : 0;
    }
    for (const auto &[path, calls] : lost) {
        if (calls > 0)
            emit linesLost(calls, path);
    }
    m_kept.clear();
    m_keptPerFile.clear();
    m_retry.stop();
    m_file.reset();
}

void CaptureLog::dailyCheck()
{
    if (m_state != State::On)
        return;
    const QDate today = m_clock.now().date();
    if (m_chosenByUser && today == m_openedOn)
        return;
    const QString dailyLogName = CaptureFormat::dailyName(today);
    if (m_fileName == dailyLogName)
        return;
    writeEndLines(CaptureFormat::Marker::End);
    m_chosenByUser = false;
    begin(dailyLogName);
    announce();
    writeBeginLines();
}

void CaptureLog::record(const FinishedCall &call)
{
    if (m_state == State::Off)
        return;
    // A call read as it arrives may end past midnight before the next cycle's check: its
    // line still goes to the file of the day it ended.
    if (m_clock.now().date() != m_openedOn)
        dailyCheck();
    const QString line = CaptureFormat::callLine(call.row, description(call.row), call.start, call.seconds, call.digits);
    writeLine(line, true);
    emit callRecorded(line);
}

void CaptureLog::finish()
{
    if (m_state == State::On)
        writeEndLines(CaptureFormat::Marker::End);
    close();
}

void CaptureLog::errorEnd()
{
    if (m_state != State::On)
        return;
    writeEndLines(CaptureFormat::Marker::ErrorEnd);
    close();
}

void CaptureLog::lineLost()
{
    if (m_state != State::On)
        return;
    writeEndLines(CaptureFormat::Marker::ErrorEnd);
    writeKept();
    m_file.reset();
    setState(State::WaitingForLine);
}

void CaptureLog::lineBack()
{
    if (m_state != State::WaitingForLine)
        return;
    const QDate today = m_clock.now().date();
    const bool sameFile = m_chosenByUser && today == m_openedOn;
    begin(sameFile ? m_fileName : CaptureFormat::dailyName(today));
    if (!sameFile)
        m_chosenByUser = false;
    m_state = State::On;
    announce();
    writeBeginLines();
}
