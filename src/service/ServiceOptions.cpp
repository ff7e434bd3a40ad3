/*
 * Turns the command line and the environment into one Parsed value, without printing or exiting
 * itself. The parser's own errors come first, then help and version, then the web view's settings,
 * then MQTT, and the first one that settles the outcome returns at once. What comes back is either
 * a filled set of options with outcome Run, or a text with the exit status and the outcome that
 * tells the caller where the text belongs.
 */
#include "ServiceOptions.h"

#include "DaverurVersion.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// Appended to the option list that Qt generates, so it covers what that list can't: behaviour,
// signals, environment and exit statuses. The raw string begins with a line break, which sets it
// apart from the list above. It is converted with fromLatin1, so a character outside Latin-1 would
// come out garbled. Defaults and limits quoted here are plain text and have to be changed by hand
// along with the code that holds them.
const char *const MoreHelp = R"(
Capture is always on: one line per finished call goes to the daily file dd-mm-yy.log in
the capture directory (the current directory unless --capture-dir is given), exactly as
the window program writes it, and to standard output. Each change of the line
(diagnostic mode on, line lost, line back, normal mode at the end) and every message
the window would show in a box goes to standard error as one line; nothing ever waits
for an answer. A line that fails, or a device that is not there yet, is waited for:
the program tries again every few seconds, with a pause growing up to 30 s, switches
the exchange into diagnostic mode again and goes on in the capture file with a new
Begin line. A capture line that cannot be written (disk full) is kept in memory and
written as soon as the disk takes it again.

Web view (--listen): a live page of the eight extensions, the line and today's calls
for any browser, and for other tools /api/state (JSON), /api/calls?from=YYYY-MM-DD&to=
YYYY-MM-DD (the calls from the capture files, as JSON), /api/events (a push stream:
curl -N) and /metrics (Prometheus). Read-only. Nothing listens without --listen. A
loopback address needs no password; any other address is refused unless a password is
set (DAVERUR_WEB_PASSWORD_FILE or DAVERUR_WEB_PASSWORD), which browsers then ask for
(HTTP Basic; any user name). With DAVERUR_WEB_CERT and DAVERUR_WEB_KEY it is HTTPS.

With --mqtt (or DAVERUR_MQTT_URL) the calls and the state of the line also go to an
MQTT broker, under daverur/<site>/: status (online/offline, retained; offline is also
the will), line (retained JSON), extension/21 .. extension/28 (retained JSON: idle,
lifted or dialling, and the digits so far), calls_today (retained JSON) and call (one
JSON message per finished call, QoS 1), in the forms of /usr/share/doc/daverurd/api.
Home Assistant finds the site by its
discovery configs under homeassistant/. A broker that is away, refuses the login or
answers nonsense never holds up the capture: it is tried again (pauses growing up to
30 s) and finished calls wait in memory (up to 10,000), in order, until it is back.

A password file (DAVERUR_WEB_PASSWORD_FILE, --mqtt-password-file) holds the password on
the first line of the file (its line end is not part of it; nothing but empty lines may
follow); any other file is refused at start.

Signals:
  SIGTERM, SIGINT  switch the exchange back to normal mode, end the capture file with
                   its End line, exit 0
  SIGHUP           read the settings file again (descriptions and delays); the web view
                   and MQTT show the new descriptions; a file that cannot be used keeps
                   the settings in use, and nothing changes anywhere

Environment:
  DAVERUR_CONFIG_DIR        the directory of the settings file ordel3.ini, shared with
                            the configuration program; created with defaults when missing
                            (default $XDG_CONFIG_HOME/daverur, ~/.config/daverur)
  DAVERUR_SERIAL_DEVICE     the device to open, e.g. /dev/serial/by-id/usb-...; without
                            it the PORT of the settings file names it (COMn is
                            /dev/ttyS(n-1))
  DAVERUR_DIAG_ACCESS_CODE  the exchange's diagnostic-mode access code, six hex digits
                            (default 4F5244)
  DAVERUR_SCRAMBLE_KEY, DAVERUR_ADMIN_PASSWORD, DAVERUR_DIAG_PASSWORD
                            the settings file's password scrambling, as for daverur
  DAVERUR_LISTEN            the web view's [ADDRESS:]PORT when --listen is not given
  DAVERUR_WEB_PASSWORD_FILE a file holding the web view's password; kept in memory
                            only as a salted hash
  DAVERUR_WEB_PASSWORD      the password itself, when no file is named
  DAVERUR_WEB_CERT, DAVERUR_WEB_KEY
                            PEM certificate (chain) and unencrypted private key: HTTPS
  DAVERUR_WEB_LIMITS        the web view's limits on clients, NAME=NUMBER,... (default
                            connections=64,connections-per-address=16,streams=64,
                            streams-per-address=16,request-timeout=10,idle-timeout=30)
  DAVERUR_MQTT_URL, DAVERUR_MQTT_SITE, DAVERUR_MQTT_PASSWORD_FILE, DAVERUR_MQTT_CA_FILE
                            as --mqtt, --mqtt-site, --mqtt-password-file and
                            --mqtt-ca-file, which take precedence
  DAVERUR_MQTT_USER         the user name for the broker
  DAVERUR_MQTT_PASSWORD     the password for the broker (better: a password file)

Exit status: 0 after SIGTERM or SIGINT; 1 when the settings file is corrupted, a value
in the environment cannot be used, the device can never be a serial line or refuses
access (add the service user to the group dialout), the capture directory, the MQTT
password file or CA file cannot be read or written, the web view's address cannot be
taken, or --mqtt-remove-site could not finish; 2 for bad options (a non-loopback
--listen without a password, a broker URL that is not mqtt:// or mqtts://, a bad port
or site name among them).
See daverurd(8).
)";

} // namespace

// Both inputs besides the arguments are passed in rather than read from the process, so the result
// depends on the parameters and on the files or settings the two option readers consult. The order
// of the steps decides which of several problems is reported, since only the first is returned.
ServiceOptions::Parsed ServiceOptions::parse(const QStringList &arguments, const QProcessEnvironment &environment,
                                             const QString &hostName)
{
    using Outcome = Parsed::Outcome;
    // Builds every early return, including the successful ones for help and version, which pass
    // status 0. It starts from a fresh Parsed, so options gathered up to that point are dropped
    // and the caller must not use them unless the outcome is Run.
    const auto refused = [&environment](Outcome outcome, const QString &text, int status) {
        Parsed p;
        // The one option that is kept on an early return, so the caller can still tell a start by
        // systemd when it reports the text.
        p.options.underSystemd = environment.contains(QStringLiteral("INVOCATION_ID"));
        p.outcome = outcome;
        p.text = text;
        p.exitStatus = status;
        return p;
    };

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Unattended capture of the calls on an Ordel ISDN exchange: the line monitor without a window."));
    // "-old" as the window program spells it, and "--old" too.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // With single-dash words read as long options, -h and -help both find this one, while -hv is
    // looked up as the single name "hv" and refused, not split into -h and -v.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this text and exit."));
    const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the program's name and version and exit."));
    // The last argument, the value's name, is what makes an option take a value; those declared
    // without it, such as --events, are plain switches.
    const QCommandLineOption captureDir(QStringLiteral("capture-dir"),
                                        QStringLiteral("Write the daily capture files and serial.dmp into <dir> "
                                                       "(made if missing)."),
                                        QStringLiteral("dir"));
    const QCommandLineOption events(QStringLiteral("events"),
                                    QStringLiteral("Also print a line per hook change and dialled digit."));
    const QCommandLineOption old(QStringLiteral("old"),
                                 QStringLiteral("For exchanges with old firmware that show every digit as 0 "
                                                "(-old, as the window program spells it, works too)."));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Open the web view on [ADDRESS:]PORT (a port alone: 127.0.0.1; * for "
                                                   "every address, which needs a password)."),
                                    QStringLiteral("[address:]port"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"),
                                  QStringLiteral("Also publish the calls and the line's state to the MQTT broker at <url>: "
                                                 "mqtt://host[:1883] or mqtts://host[:8883] (also DAVERUR_MQTT_URL)."),
                                  QStringLiteral("url"));
    const QCommandLineOption mqttSite(QStringLiteral("mqtt-site"),
                                      QStringLiteral("The site's name in the topics, daverur/<name>/ (letters, digits, "
                                                     "'-', '_'; default: the host name; also DAVERUR_MQTT_SITE)."),
                                      QStringLiteral("name"));
    const QCommandLineOption mqttPasswordFile(
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("Log in to the broker as DAVERUR_MQTT_USER with the password in <file> (also "
                       "DAVERUR_MQTT_PASSWORD_FILE)."),
        QStringLiteral("file"));
    const QCommandLineOption mqttCaFile(QStringLiteral("mqtt-ca-file"),
                                        QStringLiteral("With mqtts://, trust the CA certificates in <file> instead of "
                                                       "the system's (also DAVERUR_MQTT_CA_FILE)."),
                                        QStringLiteral("file"));
    const QCommandLineOption mqttRemoveSite(QStringLiteral("mqtt-remove-site"),
                                            QStringLiteral("Remove the site from the broker and from Home Assistant "
                                                           "(empty retained messages on its topics) and exit."));
    // The parser accepts only what is registered before parse(), and the help text lists the
    // options in this order. A new option has to be added here as well as declared above.
    parser.addOptions({helpOption, versionOption, captureDir, events, old, listen, mqtt, mqttSite, mqttPasswordFile,
                       mqttCaFile, mqttRemoveSite});
    // parse() reports failure by its return value, where process() would print and end the program
    // on its own. Stray words are not an error to the parser, so they are checked separately.
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        // An empty error text means the options were fine and a stray word was the trouble:
        // "daverurd foo" gives "unexpected argument 'foo'" with status 2.
        const QString why = parser.errorText().isEmpty()
                                ? QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().value(0))
                                : parser.errorText();
        return refused(Outcome::BadUsage, why, 2);
    }
    // Comes after the syntax check, so --help beside an unknown option still reports the unknown
    // option. It comes before the web and MQTT settings, so help can be read even when a value in
    // the environment is unusable.
    if (parser.isSet(helpOption)) {
        QString text = parser.helpText() + QString::fromLatin1(MoreHelp);
        // The usage line names the program as it is installed, not the path it was run by.
        text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: daverurd"));
        return refused(Outcome::Print, text, 0);
    }
    // When both are given, help wins, because it is tested first.
    if (parser.isSet(versionOption))
        return refused(Outcome::Print, QStringLiteral("daverurd %1\n").arg(QString::fromLatin1(DaverurVersion)), 0);

    Parsed parsed;
    ServiceOptions &o = parsed.options;
    // Set again because this Parsed was not made by the helper above.
    o.underSystemd = environment.contains(QStringLiteral("INVOCATION_ID"));
    // value() gives an empty string when --listen is absent, and the last value when it is
    // repeated. An absent option and an empty one therefore look the same to webOptions().
    const WebOptionsResult web = webOptions(parser.value(listen), environment);
    // A mistake on the command line ends with status 2, one in the environment with status 1, and
    // the differing outcomes let the caller report them differently.
    if (web.status == WebOptionsResult::Status::BadOption)
        return refused(Outcome::BadOption, web.error, 2);
    if (web.status == WebOptionsResult::Status::BadEnvironment)
        return refused(Outcome::Refused, web.error, 1);
    // With any status left over, o.web stays empty, which means no web view.
    if (web.status == WebOptionsResult::Status::On)
        o.web = web.options;

    // The four values are filled in by position and are all strings, so a swapped pair would still
    // compile. The order is URL, site, password file, CA file.
    const MqttOptions::Read mqttRead = MqttOptions::read(
        {parser.value(mqtt), parser.value(mqttSite), parser.value(mqttPasswordFile), parser.value(mqttCaFile)},
        environment, hostName);
    // The reader chooses the exit status itself, so a Refused outcome can carry a status other
    // than 1.
    if (!mqttRead.error.isEmpty())
        return refused(Outcome::Refused, mqttRead.error, mqttRead.exitStatus);
    o.mqtt = mqttRead.options;
    o.removeMqttSite = parser.isSet(mqttRemoveSite);
    // Tested on the finished MQTT options rather than on --mqtt, so a broker named only in the
    // environment is enough. Without one there is nothing to remove the site from, which counts as
    // a usage error, status 2.
    if (o.removeMqttSite && !o.mqtt)
        return refused(Outcome::Refused,
                       QStringLiteral("--mqtt-remove-site needs a broker: --mqtt URL or %1")
                           .arg(QString::fromLatin1(MqttOptions::UrlVariable)),
                       2);
    // These three need no checking here; an absent --capture-dir leaves the name empty.
    o.captureDirectory = parser.value(captureDir);
    o.events = parser.isSet(events);
    o.oldFirmware = parser.isSet(old);
    // Outcome and exit status keep their defaults, Run and 0.
    return parsed;
}
