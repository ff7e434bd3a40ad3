#pragma once

#include "MqttTopics.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// Home Assistant's MQTT discovery for one site: a device "Ordel <site>" with a sensor
// per extension (idle, lifted or dialling; the digits and the description as
// attributes), a binary sensor for the line (on while the line is up) and a sensor
// counting today's calls. The configs are retained, so Home Assistant finds them
// whenever it starts; an empty retained config removes an entity again.
namespace HomeAssistantDiscovery {

struct Config {
    QString topic;
    QByteArray payload;
};

// `description` gives an extension's description by its row (0..7); an empty one leaves
// the sensor named "Extension 2x".
QList<Config> configs(const MqttTopics &topics, const std::function<QString(int row)> &description,
                      const QString &version);
QStringList configTopics(const MqttTopics &topics);

} // namespace HomeAssistantDiscovery
