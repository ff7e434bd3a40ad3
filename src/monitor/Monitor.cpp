#include "Monitor.h"

#include "CaptureLog.h"
#include "Clock.h"
#include "DaverurError.h"
#include "Prompts.h"
#include "SerialLink.h"

#include <functional>

const QString Monitor::ActiveCaption = QStringLiteral("Doru Doridoz ") + QStringLiteral("3.02 '95") + QStringLiteral(" (active)");
const QString Monitor::SleepingCaption = QStringLiteral("Doru Doridoz ") + QStringLiteral("3.02 '95") + QStringLiteral(" (sleep)");

namespace {

const QString ToNormal = QStringLiteral("Switching to Normal Mode..");

// Steps that must each be tried, whatever the one before did.
void attempt(const std::function<void()> &step)
{
    try {
        step();
    } catch (const DaverurError &) {
    }
}

[[noreturn]] void outOfRange(const char *what, int value)
{
    throw DaverurError(QStringLiteral("Subscript out of range: %1 %2").arg(QLatin1String(what)).arg(value));
}

// Whole seconds between two times of day; a call across midnight counts over it.
qint64 callSeconds(const QDateTime &start, const QDateTime &end)
{
    qint64 d = start.time().secsTo(end.time());
    if (d < 0)
        d += 24 * 3600;
    return d;
}

} // namespace

Monitor::Monitor(SerialLink &link, CaptureLog &capture, Prompts &prompts, const Clock &clock, QObject *parent)
    : QObject(parent), m_link(link), m_capture(capture), m_prompts(prompts), m_clock(clock)
{
    Daverur_Timer.setObjectName(QStringLiteral("Daverur_Timer"));
    connect(&Daverur_Timer, &QTimer::timeout, this, &Monitor::tick);
}

void Monitor::setWindowCaption(const QString &caption)
{
    emit windowCaptionChanged(caption);
}

void Monitor::setSleepCaption(const QString &caption)
{
    emit sleepCaptionChanged(caption);
}

void Monitor::setHook(int row, int state)
{
    m_rows.at(static_cast<std::size_t>(row)).hook = state;
    emit rowChanged(row);
}

void Monitor::setDigits(int row, const QString &digits)
{
    m_rows.at(static_cast<std::size_t>(row)).digits = digits;
    emit rowChanged(row);
}

void Monitor::blankRows()
{
    for (int r = 0; r < RowCount; ++r) {
        m_rows[static_cast<std::size_t>(r)] = ExtensionRow{};
        emit rowChanged(r);
    }
}

void Monitor::apply(const EventDecoder::Event &e)
{
    const int p = e.parameter;
    switch (e.type) {
    case 2:
        if (p > 1 && p < 5) {
            if (e.v2 == 1) {
                DigitRowMap[static_cast<std::size_t>(p - 2)] = static_cast<qint16>(e.v1);
                if (e.v1 < 0 || e.v1 >= static_cast<int>(CallStart.size()))
                    outOfRange("row", e.v1);
                CallStart[static_cast<std::size_t>(e.v1)] = m_clock.now();
            } else {
                DigitRowMap[static_cast<std::size_t>(p - 2)] = 0;
            }
        }
        break;
    case 4: {
        const int state = e.v2;
        if (p < 0 || p >= RowCount)
            outOfRange("row", p);
        if (state != 0 && state != 1)
            outOfRange("hook state", state);
        setHook(p, state);
        if (state == 0 && !row(p).digits.trimmed().isEmpty())
            endOfCall(p);
        break;
    }
    case 6: {
        if (p < 0 || p >= static_cast<int>(DigitRowMap.size()))
            outOfRange("digit source", p);
        const int r = DigitRowMap[static_cast<std::size_t>(p)];
        if (r < 0 || r >= RowCount)
            outOfRange("row", r);
        const int v = DigitCell == 6 ? e.v1 : e.v2;
        setDigits(r, row(r).digits + (v == 10 ? QStringLiteral("0") : QString::number(v)));
        break;
    }
    default:
        break;
    }
}

void Monitor::endOfCall(int r)
{
    const auto i = static_cast<std::size_t>(r);
    CallEnd[i] = m_clock.now();
    if (m_capture.CaptureOn != 0) {
        if (!CallStart[i])
            CallStart[i] = CallEnd[i];
        m_capture.writeCallLine(r, *CallStart[i], callSeconds(*CallStart[i], *CallEnd[i]), row(r).digits);
    }
    setDigits(r, QString());
}

void Monitor::tick()
{
    if (m_ending)
        return;
    Daverur_Timer.stop();
    // Added as the original did, in double and stored single, so the first idle
    // re-initialisation comes at the same tick.
    WatchdogSeconds = static_cast<float>(static_cast<double>(WatchdogSeconds) + 200.0 / 1000.0);
    try {
        if (m_capture.CaptureOn == -1)
            m_capture.dailyCheck();
        const int waiting = m_link.serial().InBufferCount();
        if (waiting == 0)
            m_link.dropKeptBytes();
        const int w = waiting + m_link.keptByteCount();
        if (w > 0) {
            const int complete = std::min(w - w % 4, 0x7FFC);
            if (complete > 0) {
                m_link.ReadCommPort(static_cast<qint16>(complete));
                // A Sleep or Exit handled inside the read has the last word.
                if (m_ending || Sleeping == 1)
                    return;
                const int groups = m_link.ordel2pc();
                if (m_link.receivedLength() > 0)
                    WatchdogSeconds = 1.0f;
                const EventDecoder::Decoded decoded = EventDecoder::decodeGroups(m_link.FrameCells(), groups);
                for (const EventDecoder::Event &event : decoded.events)
                    apply(event);
                if (decoded.lastHeaderWaitsForData)
                    m_link.keepBack(4);
            }
        } else if (WatchdogSeconds > 19) {
            reinitialise();
        }
        if (!m_ending && Sleeping != 1)
            Daverur_Timer.start(TickInterval);
    } catch (const std::exception &) {
        // Any failure at all: the exchange must not be left in diagnostic mode.
        errorPath();
    }
}

void Monitor::reinitialise()
{
    Daverur_Timer.stop();
    m_link.ReopenPort();
    m_link.SwitchToDiagMode();
    Daverur_Timer.start(TickInterval);
    WatchdogSeconds = 1.0f;
}

void Monitor::errorPath()
{
    m_ending = true;
    Daverur_Timer.stop();
    // The port may be the failure itself: each step is still tried, so the capture
    // file gets its End line and the program ends in order.
    attempt([this] { m_link.befehlt2ordel(QStringLiteral("03DD0100"), ToNormal, 0); });
    attempt([this] { m_link.befehlt2ordel(QStringLiteral("83000000"), ToNormal, 0); });
    attempt([this] { m_link.ClosePort(); });
    if (m_capture.CaptureOn != 0)
        attempt([this] { m_capture.errorEnd(); });
    m_prompts.messageBox(QStringLiteral("Error occured in Timer Module !\r\nDaverur abort...Sorry.."),
                         QStringLiteral("Fatal !"), 44);
    m_prompts.endProgram(1);
}

void Monitor::endAfterFailure(const DaverurError &failure)
{
    m_ending = true;
    Daverur_Timer.stop();
    m_prompts.messageBox(failure.description(), ApplicationTitle, MsgStyle::Stop);
    m_prompts.endProgram(1);
}

void Monitor::sleepClicked()
{
    if (m_ending)
        return;
    if (Sleeping != 1) {
        setSleepCaption(QStringLiteral("Activate"));
        setWindowCaption(SleepingCaption);
        Sleeping = 1;
        m_link.SwitchToNormalMode();
        m_link.ClosePort();
        blankRows();
        Daverur_Timer.stop();
    } else {
        Sleeping = 0;
        setSleepCaption(QStringLiteral("Sleep"));
        setWindowCaption(ActiveCaption);
        m_link.SwitchToDiagMode();
        m_link.ClosePort();
        m_link.OpenPort();
        WatchdogSeconds = 0.0f;
        Daverur_Timer.start(TickInterval);
    }
}

void Monitor::exitSequence()
{
    if (m_ending)
        return;
    m_ending = true;
    Daverur_Timer.stop();
    // A port that cannot be opened has shown its one message; the exit still completes.
    attempt([this] { m_link.SwitchToNormalMode(); });
    m_capture.close();
    attempt([this] { m_link.serial().setInBufferCount(0); });
    attempt([this] { m_link.serial().setOutBufferCount(0); });
    m_link.ClosePort();
    m_link.releaseTools();
    emit exitDone();
}
