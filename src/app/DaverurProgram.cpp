#include "DaverurProgram.h"

#include "CaptureWiring.h"
#include "DaverurError.h"
#include "ExchangeVocabulary.h"
#include "Prompts.h"

#include <QPushButton>

const QString DaverurProgram::StartFailureHint = QStringLiteral(
    "Daverur cannot start. Check that the exchange is connected and that PORT in ordel3.ini, or "
    "DAVERUR_SERIAL_DEVICE, names its serial port; then start Daverur again.");

DaverurProgram::DaverurProgram(Environment environment, Prompts &prompts, const Clock &clock)
    : m_env(std::move(environment)), m_prompts(prompts), m_link(prompts), m_capture(prompts, clock),
      m_monitor(m_link, prompts, clock), m_window(std::make_unique<DaverurFrm>(m_monitor, m_capture, prompts))
{
    recordCallsOf(m_monitor, m_capture);
}

DaverurProgram::~DaverurProgram()
{
    m_monitor.stopCycle();
}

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

bool DaverurProgram::load()
{
    try {
        m_settings.InitDefaults();
        const SettingsStartup startup =
            LoadSettingsAtStartup(m_settings, m_env, SettingsSecrets::fromEnvironment(), m_prompts, this, m_env.locale);
        if (!startup.loaded)
            return false;
        m_link.configure(m_settings.linkParams(m_env, startup.AppDir));
        m_capture.setDescriptions(m_settings.DeviceNames);

        m_monitor.blankRows();
        m_window->captureButton()->setEnabled(true);
        m_monitor.setWindowCaption(Captions::Active);
        m_capture.setFrameCaption(Captions::FrameAtStart);

        m_monitor.setReconnect(commandLineHas("-reconnect"));
        QString lineMissing;
        if (m_monitor.reconnects()) {
            // Waited for like a line that fails later, without a box that holds up the window.
            m_link.ReopenPort();
            if (m_link.portHealthy()) {
                try {
                    m_link.SwitchToDiagMode();
                } catch (const DaverurError &failure) {
                    lineMissing = failure.description();
                }
            } else {
                lineMissing = QStringLiteral("The serial port %1 could not be opened.").arg(m_link.serial().deviceName());
            }
        } else {
            m_link.SwitchToDiagMode();
            if (!m_link.serial().PortOpen())
                m_link.OpenPort();
        }

        m_monitor.setDigitByte(commandLineHas("-old") ? DigitByte::Second : DigitByte::Third);
        if (commandLineHas("-capture"))
            m_capture.startFromCommandLine();

        if (lineMissing.isEmpty())
            m_monitor.start();
        else
            m_monitor.startWithoutLine(lineMissing);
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
