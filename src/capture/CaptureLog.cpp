#include "CaptureLog.h"

#include "CaptureLine.h"

#include "Clock.h"
#include "Cp1252.h"
#include "DaverurError.h"
#include "ExchangeVocabulary.h"
#include "Prompts.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString lastTwelve(const QString &name)
{
    return name.right(12);
}

std::unique_ptr<QFile> openForAppending(const QString &path, QString *why)
{
    // Unbuffered: a line goes to the file in one write, so a failure is seen at once and
    // never leaves half a line behind in a buffer.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *why = file->errorString();
        return nullptr;
    }
    return file;
}

// The whole line or nothing: a write cut short by a full disk or a size limit is taken
// back, so the file never holds half a line.
bool appendWhole(QFile &file, const QByteArray &bytes, QString *why)
{
    const qint64 before = file.size();
    const qint64 written = file.write(bytes);
    if (written == bytes.size())
        return true;
    // A short write carries no error of its own; the rest of the line tells why.
    if (written >= 0 && file.write(bytes.mid(written)) == bytes.size() - written)
        return true;
    *why = file.errorString();
    if (file.size() != before)
        file.resize(before);
    return false;
}

} // namespace

CaptureLog::CaptureLog(Prompts &prompts, const Clock &clock, QObject *parent)
    : QObject(parent), m_prompts(prompts), m_clock(clock), m_captureCaption(Captions::CaptureFirst),
      m_frameCaption(Captions::FrameIdle)
{
    m_retry.setInterval(RetryInterval);
    connect(&m_retry, &QTimer::timeout, this, &CaptureLog::writeKept);
}

CaptureLog::~CaptureLog() = default;

void CaptureLog::setCaptureCaption(const QString &caption)
{
    m_captureCaption = caption;
    emit captureCaptionChanged(caption);
}

void CaptureLog::setFrameCaption(const QString &caption)
{
    m_frameCaption = caption;
    emit frameCaptionChanged(caption);
}

void CaptureLog::setState(State state)
{
    const bool was = capturing();
    m_state = state;
    if (was != capturing())
        emit capturingChanged(capturing());
}

QString CaptureLog::frameCaptionFor(const QString &fileName)
{
    if (fileName.size() > 10)
        return Captions::Product + QStringLiteral(" (Capture: ..") + lastTwelve(fileName) + u')';
    return Captions::Product + QStringLiteral(" (Capture: ") + fileName + u')';
}

// ---- Files and lines

void CaptureLog::openFile(const QString &path)
{
    QString why;
    m_file = openForAppending(path, &why);
    if (!m_file)
        throw DaverurError(QStringLiteral("Cannot open %1: %2").arg(path, why));
}

void CaptureLog::begin(const QString &name)
{
    m_fileName = name;
    // A bare daily name lies in the directory that is current when it is begun.
    m_path = QDir::current().absoluteFilePath(name);
    m_openedOn = m_clock.now().date();
    m_file.reset();
    openFile(m_path);
}

bool CaptureLog::writeWhole(const QString &path, const QByteArray &bytes, QString *why)
{
    if (path != m_path) {
        // A line of an earlier file (the day before) that is still waiting for room.
        auto earlier = openForAppending(path, why);
        return earlier && appendWhole(*earlier, bytes, why);
    }
    if (!m_file) {
        m_file = openForAppending(path, why);
        if (!m_file)
            return false;
    }
    return appendWhole(*m_file, bytes, why);
}

void CaptureLog::keep(const QString &path, const QByteArray &bytes, const QString &why)
{
    m_kept.push_back({path, bytes});
    if (m_kept.size() > MaxKeptLines) {
        m_kept.pop_front();
        ++m_dropped;
    }
    if (!m_retry.isActive())
        m_retry.start();
    if (why.isEmpty() || m_troubleTold)
        return;
    m_troubleTold = true;
    m_prompts.notify(QStringLiteral("Cannot write the capture file %1: %2.\r\n"
                                    "Monitoring goes on. The call lines are kept in memory (up to %3) and "
                                    "written as soon as the file takes them again: free space on the disk "
                                    "that holds %4, or raise the quota or file size limit.")
                         .arg(QDir::toNativeSeparators(path), why)
                         .arg(MaxKeptLines)
                         .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())),
                     ApplicationTitle);
}

void CaptureLog::writeLine(const QString &line)
{
    const QByteArray bytes = toCp1252(line) + CaptureFormat::LineEnd;
    if (!m_kept.empty()) {
        // Lines keep their order: this one goes behind those still waiting.
        keep(m_path, bytes, QString());
        writeKept();
        return;
    }
    QString why;
    if (!writeWhole(m_path, bytes, &why))
        keep(m_path, bytes, why);
}

void CaptureLog::writeKept()
{
    while (!m_kept.empty()) {
        QString why;
        if (!writeWhole(m_kept.front().path, m_kept.front().bytes, &why))
            return;
        m_kept.pop_front();
    }
    m_retry.stop();
    if (!m_troubleTold)
        return;
    m_troubleTold = false;
    QString text = QStringLiteral("The capture file %1 is written again; the kept call lines are in it.")
                       .arg(QDir::toNativeSeparators(m_path));
    if (m_dropped > 0)
        text += QStringLiteral(" %1 of the oldest lines could not be kept.").arg(m_dropped);
    m_prompts.notify(text, ApplicationTitle);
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

void CaptureLog::close()
{
    writeKept();
    if (!m_kept.empty())
        m_prompts.notify(QStringLiteral("%1 call lines could not be written to %2 and are lost.")
                             .arg(m_kept.size())
                             .arg(QDir::toNativeSeparators(m_path)),
                         ApplicationTitle);
    m_kept.clear();
    m_retry.stop();
    m_file.reset();
}

void CaptureLog::captureClicked()
{
    if (capturing()) {
        const bool fileEnded = m_state == State::WaitingForLine;
        setState(State::Off);
        setFrameCaption(Captions::FrameIdle);
        if (!fileEnded)
            writeEndLines(CaptureFormat::Marker::End);
        writeKept();
        m_file.reset();
        setCaptureCaption(Captions::CaptureAgain);
        return;
    }

    const QString daily = CaptureFormat::dailyName(m_clock.now().date());
    std::optional<QString> chosen;
    try {
        chosen = m_prompts.chooseCaptureFile(daily, {QStringLiteral("Captures (*.cap)"), QStringLiteral("All Files (*)")},
                                             1);
    } catch (const DaverurError &) {
        return;
    }

    const QString captureBefore = m_captureCaption;
    const QString frameBefore = m_frameCaption;
    try {
        begin(chosen.value_or(daily));
        m_chosenInDialog = chosen.has_value();
        setCaptureCaption(Captions::CaptureRunning);
        setFrameCaption(frameCaptionFor(m_fileName));
        writeBeginLines();
        setState(State::On);
    } catch (const DaverurError &) {
        m_prompts.messageBox(QStringLiteral("Cannot open write for writing !"), QStringLiteral("Brelmo"),
                             MsgStyle::Stop);
        m_file.reset();
        setState(State::Off);
        // Nothing is captured: the window must not claim otherwise.
        setCaptureCaption(captureBefore);
        setFrameCaption(frameBefore);
    }
}

void CaptureLog::startFromCommandLine()
{
    begin(CaptureFormat::dailyName(m_clock.now().date()));
    m_chosenInDialog = false;
    setCaptureCaption(Captions::CaptureRunning);
    setFrameCaption(frameCaptionFor(m_fileName));
    writeBeginLines();
    setState(State::On);
}

void CaptureLog::dailyCheck()
{
    if (m_state != State::On)
        return;
    const QDate today = m_clock.now().date();
    if (m_chosenInDialog && today == m_openedOn)
        return;
    const QString dailyLogName = CaptureFormat::dailyName(today);
    if (m_fileName == dailyLogName)
        return;
    writeEndLines(CaptureFormat::Marker::End);
    m_chosenInDialog = false;
    try {
        begin(dailyLogName);
    } catch (const DaverurError &) {
        // The new day's lines wait in memory until its file can be made.
    }
    setFrameCaption(frameCaptionFor(m_fileName));
    writeBeginLines();
}

void CaptureLog::record(const FinishedCall &call)
{
    if (m_state == State::Off)
        return;
    const QString line = CaptureFormat::callLine(call.row, description(call.row), call.start, call.seconds, call.digits);
    writeLine(line);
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
    const bool sameFile = m_chosenInDialog && today == m_openedOn;
    try {
        begin(sameFile ? m_fileName : CaptureFormat::dailyName(today));
    } catch (const DaverurError &) {
    }
    if (!sameFile)
        m_chosenInDialog = false;
    setState(State::On);
    setFrameCaption(frameCaptionFor(m_fileName));
    writeBeginLines();
}
