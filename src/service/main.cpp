#include "CaptureService.h"
#include "Clock.h"
#include "DaverurVersion.h"
#include "Environment.h"
#include "Journal.h"
#include "MqttSiteRemoval.h"
#include "ProcessSignals.h"
#include "ServiceOptions.h"
#include "StandardDescriptors.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSysInfo>
#include <QTimer>
#include <cstdio>

namespace {

// How long a failure that waiting cannot mend keeps the service before it ends, under
// systemd: its new starts then come every 11 s or so and never reach the start limit (5
// in 10 s), while a stop or restart by hand is not held up.
constexpr int FailurePause = 10 * 1000;

int endAfterFailure(int status, bool underSystemd, Journal &journal)
{
    if (status != 1 || !underSystemd)
        return status;
    // The stop is taken before it is invited.
    ProcessSignals processSignals;
    QObject::connect(&processSignals, &ProcessSignals::terminationRequested, [] { QCoreApplication::exit(1); });
    journal.say(Journal::Priority::Notice,
                QStringLiteral("ending with status 1 in %1 s, when systemd may start it again").arg(FailurePause / 1000));
    QTimer::singleShot(FailurePause, [] { QCoreApplication::exit(1); });
    return QCoreApplication::exec();
}

// --mqtt-remove-site: empty retained messages on the site's topics, then the end.
int removeMqttSite(const MqttOptions &mqtt, Journal &journal)
{
    const QString failure = MqttSiteRemoval(mqtt).run();
    if (!failure.isEmpty()) {
        journal.say(Journal::Priority::Error, QStringLiteral("MQTT: could not remove the site '%1' from %2: %3")
                                                  .arg(mqtt.site, mqtt.brokerText(), failure));
        return 1;
    }
    journal.say(Journal::Priority::Notice, QStringLiteral("MQTT: the site '%1' is removed from %2 and from Home Assistant")
                                               .arg(mqtt.site, mqtt.brokerText()));
    return 0;
}

int run(const ServiceOptions &options, Journal &journal)
{
    if (options.removeMqttSite)
        return removeMqttSite(*options.mqtt, journal);
    // The capture directory becomes the current one before the environment is taken, which
    // notes it.
    bool madeCaptureDirectory = false;
    if (const QString why = CaptureService::useCaptureDirectory(options.captureDirectory, &madeCaptureDirectory);
        !why.isEmpty()) {
        journal.say(Journal::Priority::Error, why);
        return 1;
    }
    const Expected<Environment> environment = Environment::fromProcess(QCoreApplication::arguments());
    if (!environment) {
        journal.say(Journal::Priority::Error, environment.description());
        return 1;
    }

    SystemClock clock;
    CaptureService service(*environment, options, madeCaptureDirectory, journal, clock);
    ProcessSignals processSignals;
    QObject::connect(&processSignals, &ProcessSignals::terminationRequested, &service, &CaptureService::terminate);
    QObject::connect(&processSignals, &ProcessSignals::reloadRequested, &service, &CaptureService::reload);
    if (const std::optional<int> status = service.start())
        return *status;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (!makeStandardDescriptorsValid())
        return 1;
    // Qt's own event loop rather than GLib's: GLib's signals itself through a pipe each
    // time an event is posted or a socket is watched or not, several times for every read
    // of a busy line. Set before any thread exists.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("daverurd"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(DaverurVersion));
    Journal journal(QStringLiteral("daverurd"));
    journal.setWritingToJournal(Journal::stderrIsJournal());

    using Outcome = ServiceOptions::Parsed::Outcome;
    const ServiceOptions::Parsed parsed = ServiceOptions::parse(
        QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment(), QSysInfo::machineHostName());
    switch (parsed.outcome) {
    case Outcome::Print:
        std::fputs(qPrintable(parsed.text), stdout);
        return 0;
    case Outcome::BadUsage:
        std::fprintf(stderr, "daverurd: %s\nTry 'daverurd --help'.\n", qPrintable(parsed.text));
        return parsed.exitStatus;
    case Outcome::BadOption:
        std::fprintf(stderr, "daverurd: %s\n", qPrintable(parsed.text));
        return parsed.exitStatus;
    case Outcome::Refused:
        journal.say(Journal::Priority::Error, parsed.text);
        return endAfterFailure(parsed.exitStatus, parsed.options.underSystemd, journal);
    case Outcome::Run:
        break;
    }
    return endAfterFailure(run(parsed.options, journal), parsed.options.underSystemd, journal);
}
