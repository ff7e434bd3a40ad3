#pragma once

#include <QString>
#include <QStringList>

// The topics of one site: its own under daverur/<site>/, and Home Assistant's discovery
// topics, homeassistant/<component>/daverur_<site>/<object>/config.
class MqttTopics {
public:
    static constexpr const char *Root = "daverur";
    static constexpr const char *DiscoveryPrefix = "homeassistant";

    explicit MqttTopics(QString site);

    const QString &site() const { return m_site; }
    // "daverur_<site>": the device's identifier and the discovery topics' node.
    QString node() const;

    QString status() const;
    QString line() const;
    QString extension(int extension) const;
    QString call() const;
    QString callsToday() const;
    // Every retained topic of the site's own, the discovery topics aside.
    QStringList retained() const;

    // homeassistant/<component>/daverur_<site>/<object>/config
    QString discovery(const QString &component, const QString &object) const;

private:
    QString m_site;
    QString m_base;
};
