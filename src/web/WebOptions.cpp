/*
 * Turns the listen text and the environment into checked options, or into a status with a message
 * for the user. webOptions() drives it: it takes the address from parseListenAddress(), the limits
 * from WebLimits::parse(), then the password, then the certificate and key, and stops at the first
 * thing wrong. The parsers and the file reader return an empty optional on failure and leave the
 * reason in *error, which webOptions() passes on through failed(). The password is read before the
 * test for a non-loopback address, as that test asks whether there is one. captureDirectory is
 * left unset here.
 */
#include "WebOptions.h"

#include "PasswordFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>

#include <algorithm>

namespace {

// The options in the result stay at their defaults, so an error carries nothing half filled in.
WebOptionsResult failed(WebOptionsResult::Status status, const QString &error)
{
    WebOptionsResult result;
    result.status = status;
    result.error = error;
    return result;
}

// At most 1 MiB: a password, a certificate chain or a key, never a whole disk.
constexpr qint64 LargestFile = 1 << 20;

// The variable is the one that named the file; it opens the message, so that the user knows which
// setting to mend. An empty file is no failure here: it gives an empty array, in which the PEM
// parsing then finds nothing.
std::optional<QByteArray> readSmallFile(const QString &path, const char *variable, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: cannot read %2: %3").arg(QLatin1String(variable), path, file.errorString());
        return std::nullopt;
    }
    // Asked before reading, so that a path to something huge is refused without taking the memory
    // for it. Exactly 1048576 bytes still pass.
    if (file.size() > LargestFile) {
        *error = QStringLiteral("%1: %2 is larger than a password or key file can be").arg(QLatin1String(variable), path);
        return std::nullopt;
    }
    return file.readAll();
}

// QSslKey has to be told the algorithm and is null when the PEM does not hold such a key, so the
// three are tried in turn and the first that fits is returned. No passphrase is given, so an
// encrypted key ends as nullopt.
std::optional<QSslKey> readKey(const QByteArray &pem)
{
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return std::nullopt;
}

} // namespace

// Starts from the defaults and overwrites the fields named. A name given twice takes the later
// value; one bad item fails the whole text, whatever came before it.
std::optional<WebLimits> WebLimits::parse(const QString &text, QString *error)
{
    WebLimits limits;
    // One row for each name: the field it sets, the largest number taken and the factor to the
    // field's unit. idle-timeout=30 becomes 30 * 1000 = 30000 ms, and the largest product, 3600 *
    // 1000, fits an int.
    const struct {
        const char *name;
        int WebLimits::*field;
        int most;
        int scale; // of the text's unit to the field's
    } names[] = {
        {"connections", &WebLimits::connections, 10000, 1},
        {"connections-per-address", &WebLimits::connectionsPerAddress, 10000, 1},
        {"streams", &WebLimits::streams, 10000, 1},
        {"streams-per-address", &WebLimits::streamsPerAddress, 10000, 1},
        {"request-timeout", &WebLimits::requestTimeout, 3600, 1000},
        {"idle-timeout", &WebLimits::idleTimeout, 3600, 1000},
    };
    // The names for the error message come from the same table, so that the two cannot differ.
    const auto known = [&] {
        QStringList all;
        for (const auto &n : names)
            all << QLatin1String(n.name);
        return all.join(QStringLiteral(", "));
    };
    // Empty pieces are skipped, so a trailing comma is allowed. A piece of blanks is not empty and
    // fails below for want of a '='.
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        // Without a '=' equals is -1 and left() gives the whole item; the test below refuses it
        // even if that is a known name.
        const QString name = item.left(equals).trimmed();
        const auto it = std::find_if(std::begin(names), std::end(names),
                                     [&](const auto &n) { return name == QLatin1String(n.name); });
        if (equals < 0 || it == std::end(names)) {
            *error = QStringLiteral("%1: \"%2\" is not NAME=NUMBER with a NAME of %3")
                         .arg(QLatin1String(WebOptions::LimitsVariable), item.trimmed(), known());
            return std::nullopt;
        }
        bool ok = false;
        const QString value = item.mid(equals + 1).trimmed();
        const int number = value.toInt(&ok);
        // The order counts: an empty value fails toInt(), so front() is not reached on it. The
        // digit test refuses the sign that toInt() would take, as in "+5". The value goes into the
        // message last, so that a %1 inside it is not taken for a place to fill.
        if (!ok || !value.front().isDigit() || number < 1 || number > it->most) {
            *error = QStringLiteral("%1: %2 must be a whole number from 1 to %3, not \"%4\"")
                         .arg(QLatin1String(WebOptions::LimitsVariable), name)
                         .arg(it->most)
                         .arg(value);
            return std::nullopt;
        }
        limits.*(it->field) = number * it->scale;
    }
    // One address can never have more than all.
    limits.connectionsPerAddress = std::min(limits.connectionsPerAddress, limits.connections);
    // With streams=8 alone, the default of 16 per address comes down to 8. This has to follow the
    // loop, as the names may come in any order.
    limits.streamsPerAddress = std::min(limits.streamsPerAddress, limits.streams);
    return limits;
}

std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error)
{
    QString host;
    QString port = text;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0 || text.mid(close + 1, 1) != QLatin1String(":")) {
            *error = QStringLiteral("--listen: \"%1\" is not [ADDRESS]:PORT").arg(text);
            return std::nullopt;
        }
        // For [::1]:8080 close is 4, so the host is the 3 characters from 1 and the port starts at
        // 6.
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        // A colon left in the host means a bare IPv6 address: ::1:8080 could be an address with a
        // port or an address alone.
        if (host.contains(u':')) {
            *error = QStringLiteral("--listen: put an IPv6 address in brackets, e.g. [::1]:8080");
            return std::nullopt;
        }
    }

    bool ok = false;
    const uint number = port.toUInt(&ok);
    // The digit test refuses a leading sign or blank that toUInt() would skip. 0 passes: the
    // system then picks a free port, which WebServer::port() reports.
    if (!ok || port.isEmpty() || !port.front().isDigit() || number > 65535) {
        *error = QStringLiteral("--listen: \"%1\" is not a port number (0 to 65535)").arg(port);
        return std::nullopt;
    }

    ListenAddress listen;
    listen.port = static_cast<quint16>(number);
    // setAddress() in the last branch both tests the text and fills in the address; it takes
    // numeric addresses and looks up no names.
    if (host.isEmpty() || host == QLatin1String("localhost"))
        listen.address = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        listen.address = QHostAddress(QHostAddress::Any);
    else if (!listen.address.setAddress(host)) {
        *error = QStringLiteral("--listen: \"%1\" is not an IP address (names other than localhost are not taken)")
                     .arg(host);
        return std::nullopt;
    }
    return listen;
}

WebOptionsResult webOptions(const QString &listen, const QProcessEnvironment &environment)
{
    using Status = WebOptionsResult::Status;
    // --listen wins over the variable. From here on listen.isEmpty() tells where the text came
    // from, and so which of the two an error in it blames.
    const QString text = listen.isEmpty() ? environment.value(QLatin1String(WebOptions::ListenVariable)) : listen;
    // While the web view is off the other variables are not looked at, so a mistake in them does
    // not matter.
    if (text.isEmpty())
        return {};

    QString error;
    const std::optional<ListenAddress> address = parseListenAddress(text, &error);
    if (!address)
        return failed(listen.isEmpty() ? Status::BadEnvironment : Status::BadOption,
                      listen.isEmpty() ? error.replace(QStringLiteral("--listen"),
                                                       QLatin1String(WebOptions::ListenVariable))
                                       : error);

    WebOptionsResult result;
    result.status = Status::On;
    WebOptions &o = result.options;
    o.address = address->address;
    o.port = address->port;
    const std::optional<WebLimits> limits =
        WebLimits::parse(environment.value(QLatin1String(WebOptions::LimitsVariable)), &error);
    if (!limits)
        return failed(Status::BadEnvironment, error);
    o.limits = *limits;

    // The password, from a file or the variable itself; never from the command line,
    // where every user's ps would show it.
    std::optional<QByteArray> secret;
    // The file wins when both are set; the variable is then not read.
    const QString passwordFile = environment.value(QLatin1String(WebOptions::PasswordFileVariable));
    if (!passwordFile.isEmpty()) {
        secret = PasswordFile::read(passwordFile, &error);
        if (!secret)
            return failed(Status::BadEnvironment,
                          QStringLiteral("%1: %2").arg(QLatin1String(WebOptions::PasswordFileVariable), error));
    } else if (environment.contains(QLatin1String(WebOptions::PasswordVariable))) {
        // contains() tells set from unset: a variable set to nothing is an error, as on a loopback
        // address it would otherwise pass for no password at all.
        secret = environment.value(QLatin1String(WebOptions::PasswordVariable)).toUtf8();
        if (secret->isEmpty())
            return failed(Status::BadEnvironment,
                          QStringLiteral("%1 is set but empty").arg(QLatin1String(WebOptions::PasswordVariable)));
    }
    if (secret) {
        o.password = AccessPassword::fromSecret(*secret);
        // Overwritten only now, as fromSecret() needs the bytes.
        secret->fill('\0');
    }

    if (!o.loopback() && !o.password)
        return failed(Status::BadOption,
                      QStringLiteral("--listen %1: the web view would be open to the network without a password. Set "
                                     "one in a file named by %2 (or in %3), or listen on a loopback address such as "
                                     "127.0.0.1:%4")
                          .arg(text, QLatin1String(WebOptions::PasswordFileVariable),
                               QLatin1String(WebOptions::PasswordVariable))
                          .arg(o.port));

    const QString certPath = environment.value(QLatin1String(WebOptions::CertificateVariable));
    const QString keyPath = environment.value(QLatin1String(WebOptions::KeyVariable));
    // True when exactly one of the two is set.
    if (certPath.isEmpty() != keyPath.isEmpty())
        return failed(Status::BadEnvironment, QStringLiteral("%1 and %2 go together: set both or neither")
                                                  .arg(QLatin1String(WebOptions::CertificateVariable),
                                                       QLatin1String(WebOptions::KeyVariable)));
    if (!certPath.isEmpty()) {
        const std::optional<QByteArray> certPem = readSmallFile(certPath, WebOptions::CertificateVariable, &error);
        if (!certPem)
            return failed(Status::BadEnvironment, error);
        // The file may hold a whole chain, with the server's own certificate first.
        const QList<QSslCertificate> chain = QSslCertificate::fromData(*certPem, QSsl::Pem);
        if (chain.isEmpty())
            return failed(Status::BadEnvironment, QStringLiteral("%1: %2 holds no PEM certificate")
                                                      .arg(QLatin1String(WebOptions::CertificateVariable), certPath));
        std::optional<QByteArray> keyPem = readSmallFile(keyPath, WebOptions::KeyVariable, &error);
        if (!keyPem)
            return failed(Status::BadEnvironment, error);
        const std::optional<QSslKey> key = readKey(*keyPem);
        // Done before the key is looked at, so that the text is overwritten on failure too.
        keyPem->fill('\0');
        if (!key)
            return failed(Status::BadEnvironment,
                          QStringLiteral("%1: %2 holds no unencrypted PEM private key (EC, RSA or DSA)")
                              .arg(QLatin1String(WebOptions::KeyVariable), keyPath));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(*key);
        tls.setProtocol(QSsl::TlsV1_2OrLater);
        // The browser is not asked for a certificate of its own; the password, where there is one,
        // decides who comes in.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        o.tls = tls;
    }
    return result;
}
