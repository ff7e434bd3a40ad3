/*
 * Writes finished calls as text lines to a capture file and keeps them in memory while the file
 * refuses them. A capture starts from captureClicked or startFromCommandLine: begin() fixes the
 * name, path and date, the Begin lines follow, and the state turns On. From there record() goes
 * through writeLine to writeWhole, and what fails lands in m_kept, which a timer empties through
 * writeKept. dailyCheck and lineBack call begin() again for a new day or a returned line. m_file
 * may be null at any time, because writeWhole reopens m_path on demand.
 */
#include "CaptureLog.h"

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
    // A shorter name comes back whole. A daily name such as 24-12-25.log has exactly twelve
    // characters, so only longer names and paths are cut.
    return name.right(12);
}

// Left-aligned and padded to the width; a longer text is not cut.
QString padded(const QString &text, int width)
{
    return text.leftJustified(width, u' ', false);
}

QString twoDigits(qint64 value)
{
    // Two is the least width, not the greatest: 7 gives "07" and 100 gives "100".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

std::unique_ptr<QFile> openForAppending(const QString &path, QString *why)
{
    // Unbuffered: a line goes to the file in one write, so a failure is seen at once and
    // never leaves half a line behind in a buffer.
    auto file = std::make_unique<QFile>(path);
    // Append creates a missing file and keeps the content of an existing one, so the same file can
    // be closed and reopened during a day.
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
    // The size before the write is the point to return to. If the file holds 1000 bytes and 30 of
    // an 80-byte line get in, it is cut from 1030 back to 1000, and the whole line can be tried
    // again later.
    const qint64 before = file.size();
    if (file.write(bytes) == bytes.size())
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
    // Only the interval is set here; keep() starts the timer with the first line that has to wait.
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
    // The signal goes out only when capturing() flips, not on each change of state, and after
    // m_state is stored, so a receiver that asks back sees the new value.
    const bool was = capturing();
    m_state = state;
    if (was != capturing())
        emit capturingChanged(capturing());
}

QString CaptureLog::dailyName(const QDate &day)
{
    return day.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".log");
}

QString CaptureLog::durationText(qint64 seconds)
{
    // Hours do not wrap at 24. For 3725 seconds: 1 hour, 62 - 60 = 2 minutes, 3725 - 3720 = 5
    // seconds, so "01:02:05"; 90000 seconds give "25:00:00".
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 - 60 * hours;
    const qint64 rest = seconds - 60 * (seconds / 60);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
}

QString CaptureLog::frameCaptionFor(const QString &fileName)
{
    if (fileName.size() > 10)
        return Captions::Product + QStringLiteral(" (Capture: ..") + lastTwelve(fileName) + u')';
    return Captions::Product + QStringLiteral(" (Capture: ") + fileName + u')';
}

QString CaptureLog::callLine(int row, const QString &description, const QDateTime &start, qint64 seconds,
                             const QString &digits)
{
    // Only leading spaces go; they would push the number out of its column. Spaces inside the
    // digits stay.
    QString leftTrimmed = digits;
    while (leftTrimmed.startsWith(u' '))
        leftTrimmed.remove(0, 1);
    const QString gap = QStringLiteral("  ");
    return QString::number(row + Ordel::FirstExtension) + gap + padded(description, 14) + gap
           + start.date().toString(QStringLiteral("dd.MM.yy")) + gap + start.time().toString(QStringLiteral("HH:mm:ss"))
           + gap + durationText(seconds) + gap + padded(leftTrimmed, 17);
}

QString CaptureLog::stamp() const
{
    // The clock is read once, so date and time belong together even at midnight. The date here is
    // month first, unlike the day-first call lines and file names.
    const QDateTime now = m_clock.now();
    return QStringLiteral(" (") + now.date().toString(QStringLiteral("MM-dd-yyyy")) + u'/'
           + now.time().toString(QStringLiteral("HH:mm:ss")) + u')';
}

// ---- Files and lines

void CaptureLog::openFile(const QString &path)
{
    // On failure m_file is left null, which writeWhole takes as the sign to try opening the path
    // again.
    QString why;
    m_file = openForAppending(path, &why);
    if (!m_file)
        throw DaverurError(QStringLiteral("Cannot open %1: %2").arg(path, why));
}

void CaptureLog::begin(const QString &name)
{
    // Name, path and date are set before the file is opened. When opening throws, they already
    // name the new file, and dailyCheck and lineBack rely on that to let lines wait for it.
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
    // The file is not open after a failed begin(), a lost line or a stop, so it is opened here
    // when a line needs it.
    if (!m_file) {
        m_file = openForAppending(path, why);
        if (!m_file)
            return false;
    }
    return appendWhole(*m_file, bytes, why);
}

void CaptureLog::keep(const QString &path, const QByteArray &bytes, const QString &why)
{
    // The path is stored with the line, so one kept over midnight still goes to the file of its
    // own day.
    m_kept.push_back({path, bytes});
    if (m_kept.size() > MaxKeptLines) {
        m_kept.pop_front();
        ++m_dropped;
    }
    // Starting a running timer would begin its interval anew, and lines arriving in quick
    // succession could put the retry off without end.
    if (!m_retry.isActive())
        m_retry.start();
    // An empty reason means the line was only queued behind others. Trouble is told once, until
    // writeKept has emptied the queue.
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
    // The line end is added as bytes because the file is not opened in text mode, so it is CR LF
    // on any platform.
    const QByteArray bytes = toCp1252(line) + "\r\n";
    if (!m_kept.empty()) {
        // Lines keep their order: this one goes behind those still waiting.
        keep(m_path, bytes, QString());
        // The queue is tried at once instead of at the next timer tick. The new line is already in
        // it, so writing it here as well would double it.
        writeKept();
        return;
    }
    QString why;
    if (!writeWhole(m_path, bytes, &why))
        keep(m_path, bytes, why);
}

void CaptureLog::writeKept()
{
    // The first failure ends the run with that line still in front and the timer going. A line is
    // removed only after it is written, so order is kept and none is skipped.
    while (!m_kept.empty()) {
        QString why;
        if (!writeWhole(m_kept.front().path, m_kept.front().bytes, &why))
            return;
        m_kept.pop_front();
    }
    m_retry.stop();
    // Without trouble told there is nothing to take back, so calls on an empty queue stay silent.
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
    writeLine(QStringLiteral(" "));
    writeLine(QStringLiteral("==== Begin  ") + lastTwelve(m_fileName) + stamp());
    writeLine(QStringLiteral(" "));
}

void CaptureLog::writeEndLines(const QString &head)
{
    writeLine(QStringLiteral(" "));
    writeLine(head + lastTwelve(m_fileName) + stamp());
}

// ---- Starting and stopping

void CaptureLog::close()
{
    // One last attempt; what is still waiting afterwards is counted for the user and then
    // discarded.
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
        // While the line is waited for, lineLost has already written an End line, so stopping then
        // must not add a second.
        const bool fileEnded = m_state == State::WaitingForLine;
        setState(State::Off);
        setFrameCaption(Captions::FrameIdle);
        if (!fileEnded)
            writeEndLines(QStringLiteral("==== End  "));
        // Lines that still fail stay queued with the timer running, and writeWhole reopens the
        // file for them after it is closed below.
        writeKept();
        m_file.reset();
        setCaptureCaption(Captions::CaptureAgain);
        return;
    }

    const QString daily = dailyName(m_clock.now().date());
    std::optional<QString> chosen;
    try {
        chosen = m_prompts.chooseCaptureFile(daily, {QStringLiteral("Captures (*.cap)"), QStringLiteral("All Files (*)")},
                                             1);
    } catch (const DaverurError &) {
        return;
    }

    // Both captions are saved because they change before the Begin lines are written; the error
    // path puts them back.
    const QString captureBefore = m_captureCaption;
    const QString frameBefore = m_frameCaption;
    try {
        // With no name chosen the daily name is used, and the flag below then lets dailyCheck
        // treat the file as an ordinary daily one.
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
    // begin() comes first because it may throw: captions and state are then still untouched when
    // the caller gets the error.
    begin(dailyName(m_clock.now().date()));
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
    // A chosen calls.cap is kept for the rest of its day; on the first check after midnight it
    // gets its End line and the daily file follows.
    if (m_chosenInDialog && today == m_openedOn)
        return;
    const QString dailyLogName = dailyName(today);
    if (m_fileName == dailyLogName)
        return;
    // This has to precede begin(), which replaces the name and path that the End line needs.
    writeEndLines(QStringLiteral("==== End  "));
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
    // Only Off turns a call away. One that finishes while the line is waited for is still written,
    // after the End line.
    if (m_state == State::Off)
        return;
    writeLine(callLine(call.row, description(call.row), call.start, call.seconds, call.digits));
}

void CaptureLog::errorEnd()
{
    if (m_state != State::On)
        return;
    writeEndLines(QStringLiteral("==== End (ERROR) "));
    close();
}

void CaptureLog::lineLost()
{
    if (m_state != State::On)
        return;
    writeEndLines(QStringLiteral("==== End (ERROR) "));
    // Unlike close(), this keeps the lines that cannot be written yet, since the capture is only
    // paused.
    writeKept();
    m_file.reset();
    setState(State::WaitingForLine);
}

void CaptureLog::lineBack()
{
    if (m_state != State::WaitingForLine)
        return;
    const QDate today = m_clock.now().date();
    // A file chosen in the dialog is continued only on the day it was opened; otherwise the daily
    // file of today is used, and appended to if it exists.
    const bool sameFile = m_chosenInDialog && today == m_openedOn;
    // A failed open is passed over because begin() has already set the path: the Begin lines below
    // then try it again or wait in memory.
    try {
        begin(sameFile ? m_fileName : dailyName(today));
    } catch (const DaverurError &) {
    }
    if (!sameFile)
        m_chosenInDialog = false;
    setState(State::On);
    setFrameCaption(frameCaptionFor(m_fileName));
    writeBeginLines();
}
