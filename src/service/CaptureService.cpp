#include "CaptureService.h"

#include "CaptureWiring.h"
#include "DaverurError.h"
#include "ExchangeVocabulary.h"
#include "StreamPrompts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

namespace {

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace

CaptureService::CaptureService(Environment environment, Options options, StreamPrompts &prompts, const Clock &clock)
    : m_env(std::move(environment)), m_options(options), m_prompts(prompts), m_link(prompts), m_capture(prompts, clock),
      m_monitor(m_link, prompts, clock)
{
    recordCallsOf(m_monitor, m_capture, AtExit::WriteEndLine);
    m_monitor.setReconnect(true);
    m_monitor.setDigitByte(options.oldFirmware ? DigitByte::Second : DigitByte::Third);

    connect(&m_capture, &CaptureLog::callRecorded, this, &CaptureService::out);
    connect(&m_monitor, &Monitor::lineLost, this, [this](const QString &why) {
        m_prompts.say(QStringLiteral("line lost: %1 Waiting for %2 to come back.").arg(why, device()));
    });
    connect(&m_monitor, &Monitor::lineBack, this,
            [this] { m_prompts.say(QStringLiteral("line back: diagnostic mode on (%1)").arg(device())); });
    connect(&m_monitor, &Monitor::eventSkipped, this,
            [this](const QString &why) { m_prompts.say(QStringLiteral("skipped a message: %1 (see serial.dmp)").arg(why)); });
    if (options.events) {
        connect(&m_monitor, &Monitor::hookChanged, this, [this](int row, Hook hook) {
            out(QStringLiteral("%1 %2").arg(row + Ordel::FirstExtension).arg(hook == Hook::OffHook ? QStringLiteral("off hook") : QStringLiteral("on hook")));
        });
        connect(&m_monitor, &Monitor::digitDialled, this, [this](int row, const QString &digit) {
            out(QStringLiteral("%1 digit %2").arg(row + Ordel::FirstExtension).arg(digit));
        });
    }
    connect(&m_monitor, &Monitor::exitDone, this, [this] {
        m_prompts.say(QStringLiteral("normal mode sent, capture file closed; ending"));
        QCoreApplication::exit(0);
    });
}

CaptureService::~CaptureService()
{
    m_monitor.stopCycle();
}

void CaptureService::out(const QString &line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

QString CaptureService::device() const
{
    return m_env.serialDevice.isEmpty() ? SerialControl::deviceForPort(m_settings.PortNumber) : m_env.serialDevice;
}

std::optional<int> CaptureService::start()
{
    try {
        m_settings.InitDefaults();
        const SettingsStartup startup =
            LoadSettingsAtStartup(m_settings, m_env, SettingsSecrets::fromEnvironment(), m_prompts, nullptr, m_env.locale);
        m_settingsPath = startup.SettingsPath;
        if (!startup.loaded)
            return 1;
        m_link.configure(m_settings.linkParams(m_env, startup.AppDir));
        m_capture.setDescriptions(m_settings.DeviceNames);

        // A device that is there but refuses access will not change by waiting.
        const QFileInfo deviceFile(device());
        if (deviceFile.exists() && (!deviceFile.isReadable() || !deviceFile.isWritable())) {
            m_prompts.say(QStringLiteral("cannot open %1: permission denied. Add the service user to the group "
                                         "that owns the device (dialout), e.g. usermod -aG dialout USER, and start "
                                         "again.")
                              .arg(device()));
            return 1;
        }
        m_link.ReopenPort();
        const bool lineThere = m_link.portHealthy();

        try {
            m_capture.startFromCommandLine();
        } catch (const DaverurError &failure) {
            m_link.ClosePort();
            m_prompts.say(failure.description()
                          + QStringLiteral(". The capture directory must be writable by the service user."));
            return 1;
        }

        if (lineThere) {
            try {
                m_link.SwitchToDiagMode();
                m_prompts.say(QStringLiteral("diagnostic mode on (%1); capturing into %2")
                                  .arg(device(), QFileInfo(m_capture.fileName()).absoluteFilePath()));
                m_monitor.start();
                return std::nullopt;
            } catch (const DaverurError &failure) {
                m_link.ClosePort();
                m_prompts.say(QStringLiteral("line lost: %1").arg(failure.description()));
            }
        }
        m_prompts.say(QStringLiteral("waiting for %1, trying again every few seconds").arg(device()));
        m_monitor.startWithoutLine(QStringLiteral("%1 could not be opened").arg(device()));
        return std::nullopt;
    } catch (const ProgramEnding &) {
        return 1;
    } catch (const DaverurError &failure) {
        m_prompts.say(failure.description());
        return 1;
    }
}

void CaptureService::terminate(int signal)
{
    m_prompts.say(QStringLiteral("%1: switching the exchange back to normal mode").arg(signalName(signal)));
    m_monitor.exitSequence();
}

void CaptureService::reload()
{
    // A file that cannot be used now keeps the settings in use: the service goes on.
    StreamPrompts reloadPrompts(QCoreApplication::applicationName());
    reloadPrompts.setEndingAllowed(false);
    const QFileInfo file(m_settingsPath);
    if (!file.isFile() || !file.isReadable()) {
        m_prompts.say(QStringLiteral("SIGHUP: cannot read %1; the settings in use are kept").arg(m_settingsPath));
        return;
    }
    Settings fresh;
    fresh.InitDefaults();
    bool loaded = false;
    try {
        loaded = LoadSettings(fresh, m_settingsPath,
                              LoadContext{reloadPrompts, m_env.executableBaseName, SettingsSecrets::fromEnvironment(),
                                          nullptr, m_env.locale});
    } catch (const DaverurError &failure) {
        reloadPrompts.say(failure.description());
    } catch (const ProgramEnding &) {
    }
    if (!loaded || reloadPrompts.ended()) {
        m_prompts.say(QStringLiteral("SIGHUP: %1 cannot be used; the settings in use are kept").arg(m_settingsPath));
        return;
    }
    // The line stays as it is: only descriptions and delays change while it runs.
    LinkParams params = m_link.params();
    params.ReadDelay = fresh.ReadDelay;
    params.WriteDelay = fresh.WriteDelay;
    params.LanguageOffset = fresh.LanguageOffset;
    m_link.configure(params);
    m_capture.setDescriptions(fresh.DeviceNames);
    fresh.PortName = m_settings.PortName;
    fresh.PortNumber = m_settings.PortNumber;
    m_settings = fresh;
    m_prompts.say(QStringLiteral("SIGHUP: settings read again from %1").arg(m_settingsPath));
}
