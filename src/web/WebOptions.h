#pragma once

#include "AccessPassword.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QString>

#include <optional>

// What the web view lets its clients hold, so that a few cannot hold it. An address
// counts as one client for the limits per address (for IPv6, its /64 network: one
// machine's share).
struct WebLimits {
    int connections = 64;          // besides the event stream's clients
    int connectionsPerAddress = 16;
    int streams = 64;              // clients of the event stream
    int streamsPerAddress = 16;
    int requestTimeout = 10000;    // ms from the connection, or a request's first byte, to its whole head
    int idleTimeout = 30000;       // ms without a request, or without taking any of an answer

    // "name=value,...", each of connections, connections-per-address, streams,
    // streams-per-address (counts, from 1), request-timeout, idle-timeout (seconds, from
    // 1); the ones not named keep their defaults. Empty: all defaults.
    static std::optional<WebLimits> parse(const QString &text, QString *error);
};

// How the web view is reached: the address and port it listens on, the password it asks
// for and the certificate it encrypts with. Taken from --listen and the environment.
struct WebOptions {
    QHostAddress address;
    quint16 port = 0;
    std::optional<AccessPassword> password;
    std::optional<QSslConfiguration> tls;
    QString captureDirectory; // where the daily capture files are, for the calls asked for
    WebLimits limits;

    bool loopback() const { return address.isLoopback(); }

    static constexpr const char *ListenVariable = "DAVERUR_LISTEN";
    static constexpr const char *PasswordVariable = "DAVERUR_WEB_PASSWORD";
    static constexpr const char *PasswordFileVariable = "DAVERUR_WEB_PASSWORD_FILE";
    static constexpr const char *CertificateVariable = "DAVERUR_WEB_CERT";
    static constexpr const char *KeyVariable = "DAVERUR_WEB_KEY";
    static constexpr const char *LimitsVariable = "DAVERUR_WEB_LIMITS";
};

// "[ADDR:]PORT": a port alone is 127.0.0.1; "*" (or 0.0.0.0, [::]) is every address.
// IPv6 addresses go in brackets. Names other than localhost are refused: what a name
// resolves to may change, what the service listens on must not.
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
};
std::optional<ListenAddress> parseListenAddress(const QString &text, QString *error);

struct WebOptionsResult {
    enum class Status { Off, On, BadOption, BadEnvironment };
    Status status = Status::Off;
    WebOptions options;
    QString error; // for the user, when the status is not Off or On
};

// The web view's options from the --listen value (empty: not given) and the
// environment. Off when neither asks for it. A non-loopback address without a password
// is a bad option; a password or certificate file that cannot be used is a bad
// environment.
WebOptionsResult webOptions(const QString &listen, const QProcessEnvironment &environment);
