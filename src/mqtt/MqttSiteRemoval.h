#pragma once

#include "MqttOptions.h"

#include <QString>

// Takes a site off the broker for good: an empty retained message on each of its
// retained topics and on each of its Home Assistant discovery configs, which removes its
// device and entities from Home Assistant and leaves nothing of it on the broker.
// The site's daverurd must not be running, or it publishes them all again.
class MqttSiteRemoval {
public:
    static constexpr int Timeout = 20000;

    explicit MqttSiteRemoval(MqttOptions options) : m_options(std::move(options)) {}

    // Connects (trying again as usual), publishes and waits for the broker's
    // acknowledgements, all within `ms`. Empty when done; otherwise why not.
    QString run(int ms = Timeout);
    // The topics it empties.
    QStringList topics() const;

private:
    MqttOptions m_options;
};
