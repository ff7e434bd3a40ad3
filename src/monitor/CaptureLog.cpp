#include "CaptureLog.h"

#include "Clock.h"
#include "Cp1252.h"
#include "DaverurError.h"
#include "Prompts.h"

#include <QDir>

namespace {
const QString FrameCaptionOff = QStringLiteral("Doru Doridoz");
const QString CaptureCaptionOn = QStringLiteral("End Cap");

QString lastTwelve(const QString &name)
{
    return name.right(12);
}

// Left-aligned and padded to the width; a longer text is not cut.
QString padded(const QString &text, int width)
{
    return text.leftJustified(width, u' ', false);
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
} // namespace

CaptureLog::CaptureLog(Prompts &prompts, const Clock &clock, QObject *parent)
    : QObject(parent), m_prompts(prompts), m_clock(clock)
{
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

QString CaptureLog::dailyName(const QDate &day)
{
    return day.toString(QStringLiteral("dd-MM-yy")) + QStringLiteral(".log");
}

QString CaptureLog::durationText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds / 60 - 60 * hours;
    const qint64 rest = seconds - 60 * (seconds / 60);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(rest);
}

QString CaptureLog::frameCaptionFor(const QString &fileName)
{
    if (fileName.size() > 10)
        return QStringLiteral("Doru Doridoz (Capture: ..") + lastTwelve(fileName) + u')';
    return QStringLiteral("Doru Doridoz (Capture: ") + fileName + u')';
}

QString CaptureLog::callLine(int row, const QString &description, const QDateTime &start, qint64 seconds,
                             const QString &digits)
{
    QString leftTrimmed = digits;
    while (leftTrimmed.startsWith(u' '))
        leftTrimmed.remove(0, 1);
    const QString gap = QStringLiteral("  ");
    return QString::number(row + 21) + gap + padded(description, 14) + gap
           + start.date().toString(QStringLiteral("dd.MM.yy")) + gap + start.time().toString(QStringLiteral("HH:mm:ss"))
           + gap + durationText(seconds) + gap + padded(leftTrimmed, 17);
}

QString CaptureLog::stamp() const
{
    const QDateTime now = m_clock.now();
    return QStringLiteral(" (") + now.date().toString(QStringLiteral("MM-dd-yyyy")) + u'/'
           + now.time().toString(QStringLiteral("HH:mm:ss")) + u')';
}

void CaptureLog::open(const QString &name)
{
    // A bare daily name lies in the directory that is current when it is opened.
    auto file = std::make_unique<QFile>(QDir::current().filePath(name));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append))
        throw DaverurError(QStringLiteral("Cannot open %1: %2").arg(file->fileName(), file->errorString()));
    m_file = std::move(file);
    m_openedOn = m_clock.now().date();
}

void CaptureLog::writeLine(const QString &line)
{
    if (!m_file)
        throw DaverurError(QStringLiteral("No capture file is open."));
    const QByteArray bytes = toCp1252(line) + "\r\n";
    if (m_file->write(bytes) != bytes.size() || !m_file->flush())
        throw DaverurError(QStringLiteral("Cannot write %1: %2").arg(m_file->fileName(), m_file->errorString()));
}

void CaptureLog::writeBeginLines()
{
    writeLine(QStringLiteral(" "));
    writeLine(QStringLiteral("==== Begin  ") + lastTwelve(FileName) + stamp());
    writeLine(QStringLiteral(" "));
}

void CaptureLog::writeEndLines(const QString &head)
{
    writeLine(QStringLiteral(" "));
    writeLine(head + lastTwelve(FileName) + stamp());
}

void CaptureLog::close()
{
    m_file.reset();
}

void CaptureLog::captureClicked()
{
    if (CaptureOn == -1) {
        CaptureOn = 0;
        setFrameCaption(FrameCaptionOff);
        writeEndLines(QStringLiteral("==== End  "));
        close();
        setCaptureCaption(QStringLiteral("Capture"));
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
    FileName = chosen.value_or(daily);
    m_chosenInDialog = chosen.has_value();

    const QString captureBefore = m_captureCaption;
    const QString frameBefore = m_frameCaption;
    try {
        open(FileName);
        setCaptureCaption(CaptureCaptionOn);
        setFrameCaption(frameCaptionFor(FileName));
        writeBeginLines();
        CaptureOn = -1;
    } catch (const DaverurError &) {
        m_prompts.messageBox(QStringLiteral("Cannot open write for writing !"), QStringLiteral("Brelmo"),
                             MsgStyle::Stop);
        close();
        CaptureOn = 0;
        // Nothing is captured: the window must not claim otherwise.
        setCaptureCaption(captureBefore);
        setFrameCaption(frameBefore);
    }
}

void CaptureLog::startFromCommandLine()
{
    FileName = dailyName(m_clock.now().date());
    m_chosenInDialog = false;
    open(FileName);
    setCaptureCaption(CaptureCaptionOn);
    setFrameCaption(frameCaptionFor(FileName));
    writeBeginLines();
}

void CaptureLog::dailyCheck()
{
    const QDate today = m_clock.now().date();
    if (m_chosenInDialog && today == m_openedOn)
        return;
    const QString dailyLogName = dailyName(today);
    if (FileName == dailyLogName)
        return;
    writeEndLines(QStringLiteral("==== End  "));
    close();
    FileName = dailyLogName;
    m_chosenInDialog = false;
    open(FileName);
    setFrameCaption(frameCaptionFor(FileName));
    writeBeginLines();
}

void CaptureLog::writeCallLine(int row, const QDateTime &start, qint64 seconds, const QString &digits)
{
    writeLine(callLine(row, DeviceNames.at(static_cast<std::size_t>(row)), start, seconds, digits));
}

void CaptureLog::errorEnd()
{
    writeEndLines(QStringLiteral("==== End (ERROR) "));
    close();
}
