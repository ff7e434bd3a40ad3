/*
 * Builds one checked set of broker settings from the command line and the environment, or a
 * refusal with a message and an exit status. read() merges the two sources value by value, then
 * checks in order the URL through parseUrl(), the site name, the CA file and the login. The first
 * failure ends it, so a caller sees one error at a time. Later checks lean on earlier ones: the CA
 * file is judged by the TLS flag the URL set, and the password check needs the user already read.
 */
#include "MqttOptions.h"

#include "PasswordFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

constexpr int MaxSiteLength = 64;

// An option given as an empty string counts as not given, so it cannot blank out a value set in
// the environment.
QString givenOr(const QString &given, const QProcessEnvironment &environment, const char *variable)
{
    return given.isEmpty() ? environment.value(QString::fromLatin1(variable)) : given;
}

// How a message names where a value came from.
QString source(const QString &given, const char *option, const char *variable)
{
    return given.isEmpty() ? QString::fromLatin1(variable) : QString::fromLatin1(option);
}

MqttOptions::Read refused(int status, const QString &error)
{
    return MqttOptions::Read{std::nullopt, error, status};
}

} // namespace

QString MqttOptions::brokerText() const
{
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return (tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + shownHost + u':' + QString::number(port);
}

bool MqttOptions::passwordInTheClear() const
{
    const bool loopback = host == QLatin1String("localhost") || host.startsWith(QLatin1String("127."))
                          || host == QLatin1String("::1");
    return !password.isEmpty() && !tls && !loopback;
}

// Writes to `into` only after every check has passed, so a refused URL leaves it as it was.
QString MqttOptions::parseUrl(const QString &url, MqttOptions &into)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid())
        return QStringLiteral("not a broker URL (%1); expected mqtt://host:1883 or mqtts://host:8883")
            .arg(parsed.errorString());
    if (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))
        return scheme.isEmpty() ? QStringLiteral("no scheme; expected mqtt://host:1883 or mqtts://host:8883")
                                : QStringLiteral("unknown scheme '%1'; expected mqtt:// or mqtts://").arg(scheme);
    if (parsed.host().isEmpty())
        return QStringLiteral("no host name");
    if (!parsed.userInfo().isEmpty())
        return QStringLiteral("a login does not belong in the URL: give the user in %1 and the password in a file "
                              "(--mqtt-password-file) or in %2")
            .arg(QString::fromLatin1(UserVariable), QString::fromLatin1(PasswordVariable));
    if ((!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")) || parsed.hasQuery() || parsed.hasFragment())
        return QStringLiteral("a broker URL has no path, query or fragment");
    const bool tls = scheme == QLatin1String("mqtts");
    const int port = parsed.port(tls ? TlsPort : PlainPort);
    if (port < 1 || port > 65535)
        return QStringLiteral("port %1 is outside 1..65535").arg(port);
    into.host = parsed.host();
    into.port = static_cast<quint16>(port);
    into.tls = tls;
    return {};
}

bool MqttOptions::isSiteName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,%1}$").arg(MaxSiteLength));
    return pattern.match(name).hasMatch();
}

QString MqttOptions::siteFromHostName(const QString &hostName)
{
    // pbx.example.com gives pbx, and büro gives b-ro: the test against 128 shuts out letters
    // beyond ASCII, which isLetterOrNumber() accepts. The cut to 64 and the fallback for an empty
    // first label keep the result within what isSiteName() takes.
    QString site = hostName.section(u'.', 0, 0).left(MaxSiteLength);
    for (QChar &c : site)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_' && c != u'-')
            c = u'-';
    return site.isEmpty() ? QStringLiteral("daverur") : site;
}

MqttOptions::Read MqttOptions::read(const Given &given, const QProcessEnvironment &environment, const QString &hostName)
{
    const QString url = givenOr(given.url, environment, UrlVariable);
    const QString site = givenOr(given.site, environment, SiteVariable);
    const QString passwordFile = givenOr(given.passwordFile, environment, PasswordFileVariable);
    const QString caFile = givenOr(given.caFile, environment, CaFileVariable);
    // No broker means MQTT is off. Companions set only in the environment are passed over here;
    // those on the command line are refused.
    if (url.isEmpty()) {
        // The companions of a broker that is not there are a mistake, not something to ignore.
        if (!given.site.isEmpty() || !given.passwordFile.isEmpty() || !given.caFile.isEmpty())
            return refused(2, QStringLiteral("--mqtt-site, --mqtt-password-file and --mqtt-ca-file need a broker: "
                                             "--mqtt URL or %1")
                                  .arg(QString::fromLatin1(UrlVariable)));
        return {};
    }

    MqttOptions options;
    if (const QString why = parseUrl(url, options); !why.isEmpty())
        return refused(2, QStringLiteral("%1 %2: %3").arg(source(given.url, "--mqtt", UrlVariable), url, why));

    options.site = site.isEmpty() ? siteFromHostName(hostName) : site;
    // A name derived from the host passes by construction, so a refusal here concerns a name
    // someone supplied and the message can quote `site`.
    if (!isSiteName(options.site))
        return refused(2, QStringLiteral("%1 '%2': a site name is 1 to %3 letters, digits, '-' or '_'")
                              .arg(source(given.site, "--mqtt-site", SiteVariable), site)
                              .arg(MaxSiteLength));

    if (!caFile.isEmpty()) {
        if (!options.tls)
            return refused(2, QStringLiteral("%1 needs an mqtts:// broker URL")
                                  .arg(source(given.caFile, "--mqtt-ca-file", CaFileVariable)));
        // Opened only to prove now that it can be read; the contents are not looked at, and the
        // path alone is kept.
        QFile file(caFile);
        if (!file.open(QIODevice::ReadOnly))
            return refused(1, QStringLiteral("cannot read the CA file %1: %2").arg(caFile, file.errorString()));
        options.caFile = caFile;
    }

    options.user = environment.value(QString::fromLatin1(UserVariable));
    // A password file, from either source, wins over the password variable, which is then not
    // consulted even if the file fails.
    if (!passwordFile.isEmpty()) {
        QString why;
        const std::optional<QByteArray> password = PasswordFile::read(passwordFile, &why);
        if (!password)
            return refused(1, QStringLiteral("%1: %2").arg(source(given.passwordFile, "--mqtt-password-file",
                                                                   PasswordFileVariable),
                                                            why));
        options.password = QString::fromUtf8(*password);
    } else {
        options.password = environment.value(QString::fromLatin1(PasswordVariable));
    }
    if (!options.password.isEmpty() && options.user.isEmpty())
        return refused(2, QStringLiteral("a password needs a user: set %1").arg(QString::fromLatin1(UserVariable)));
    return Read{options, {}, 0};
}
