#include "DaverurProgram.h"

#include "DaverurError.h"
#include "Prompts.h"

#include <QPushButton>

const QString DaverurProgram::StartFailureHint = QStringLiteral(
    "Daverur cannot start. Check that the exchange is connected and that PORT in ordel3.ini, or "
    "DAVERUR_SERIAL_DEVICE, names its serial port; then start Daverur again.");

DaverurProgram::DaverurProgram(Environment environment, Prompts &prompts, const Clock &clock)
    : m_env(std::move(environment)), m_prompts(prompts), m_clock(clock), m_link(prompts),
      m_capture(prompts, clock), m_monitor(m_link, m_capture, prompts, clock),
      m_window(std::make_unique<DaverurFrm>(m_monitor, m_capture, prompts))
{
}

DaverurProgram::~DaverurProgram() = default;

void DaverurProgram::setCaptureCaption(const QString &caption)
{
    m_capture.setCaptureCaption(caption);
}

void DaverurProgram::setSleepCaption(const QString &caption)
{
    m_monitor.setSleepCaption(caption);
}

void DaverurProgram::setExitCaption(const QString &caption)
{
    m_window->setExitCaption(caption);
}

bool DaverurProgram::commandLineHas(const char *option) const
{
    return m_env.commandLine.contains(QLatin1String(option), Qt::CaseInsensitive);
}

void DaverurProgram::InitDefaults()
{
    m_monitor.DigitCell = 6;
    m_monitor.WatchdogSeconds = 1.0f;
    settings.InitDefaults();
    m_monitor.Sleeping = 0;
}

bool DaverurProgram::load()
{
    try {
        InitDefaults();
        const SettingsStartup startup =
            LoadSettingsAtStartup(settings, m_env, SettingsSecrets::fromEnvironment(), m_prompts, this);
        AppDir = startup.AppDir;
        SettingsPath = startup.SettingsPath;
        if (!startup.loaded)
            return false;
        m_link.params.PortNumber = settings.PortNumber;
        m_link.params.ReadDelay = settings.ReadDelay;
        m_link.params.WriteDelay = settings.WriteDelay;
        m_link.params.LanguageOffset = settings.LanguageOffset;
        m_link.params.AppDir = AppDir;
        m_link.params.DiagAccessCode = m_env.diagAccessCode;
        m_link.params.SerialDevice = m_env.serialDevice;
        m_capture.DeviceNames = settings.DeviceNames;

        m_monitor.blankRows();
        m_window->Capture->setEnabled(true);
        m_monitor.setWindowCaption(Monitor::ActiveCaption);
        m_capture.setFrameCaption(QStringLiteral("Ordel Daverur "));

        m_link.SwitchToDiagMode();
        if (!m_link.serial().PortOpen())
            m_link.OpenPort();

        m_monitor.DigitCell = commandLineHas("-old") ? 6 : 7;
        if (commandLineHas("-capture")) {
            m_capture.startFromCommandLine();
            m_capture.CaptureOn = -1;
        } else {
            m_capture.CaptureOn = 0;
        }

        m_monitor.Daverur_Timer.start(Monitor::TickInterval);
        return true;
    } catch (const ProgramEnding &) {
        return false;
    } catch (const DaverurError &failure) {
        const bool portClosed = m_link.hasTools() && !m_link.serial().PortOpen();
        m_monitor.endAfterFailure(portClosed ? DaverurError(failure.description() + QStringLiteral("\r\n\r\n")
                                                            + StartFailureHint)
                                             : failure);
        return false;
    }
}
