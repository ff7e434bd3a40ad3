#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <optional>

// Where and as whom the MQTT front end reports: the broker's address, the site's name,
// the login and TLS. The command line names the broker, the site and the files; the
// environment (the service's /etc/default/daverurd) fills in what the command line does
// not give. The login never comes from the command line, where every user could read it.
struct MqttOptions {
    static constexpr quint16 PlainPort = 1883;
    static constexpr quint16 TlsPort = 8883;

    static constexpr const char *UrlVariable = "DAVERUR_MQTT_URL";
    static constexpr const char *SiteVariable = "DAVERUR_MQTT_SITE";
    static constexpr const char *UserVariable = "DAVERUR_MQTT_USER";
    static constexpr const char *PasswordVariable = "DAVERUR_MQTT_PASSWORD";
    static constexpr const char *PasswordFileVariable = "DAVERUR_MQTT_PASSWORD_FILE";
    static constexpr const char *CaFileVariable = "DAVERUR_MQTT_CA_FILE";

    QString host;
    quint16 port = PlainPort;
    bool tls = false;
    QString caFile; // with TLS: the CAs to trust; empty: the system's
    QString site;   // the name in the topics, daverur/<site>/...
    QString user;
    QString password;

    // "mqtt://host:1883", as messages name the broker.
    QString brokerText() const;
    // A password would cross the network unencrypted: mqtt:// to a host other than this one.
    bool passwordInTheClear() const;

    // What the command line gave; empty where it gave nothing.
    struct Given {
        QString url = {};
        QString site = {};
        QString passwordFile = {};
        QString caFile = {};
    };
    struct Read;
    static Read read(const Given &given, const QProcessEnvironment &environment, const QString &hostName);

    // "mqtt://host[:port]" or "mqtts://host[:port]"; the error, or empty when it was taken.
    static QString parseUrl(const QString &url, MqttOptions &into);
    // Letters, digits, '-' and '_', at most 64: safe in a topic and in Home Assistant's ids.
    static bool isSiteName(const QString &name);
    // The host name up to its first dot, with anything a site name cannot hold as '-'.
    static QString siteFromHostName(const QString &hostName);
};

struct MqttOptions::Read {
    std::optional<MqttOptions> options; // empty, with no error: MQTT is off
    QString error;                      // why the options cannot be used
    int exitStatus = 0;                 // 2 for a bad value, 1 for a file that cannot be read
};
