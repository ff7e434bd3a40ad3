/*
 * Connects a client of its own to the broker, publishes an empty retained message to each topic
 * the site keeps there and waits for the acknowledgements, with one deadline over all the steps.
 */
#include "MqttSiteRemoval.h"

#include "HomeAssistantDiscovery.h"
#include "MqttClient.h"
#include "MqttTopics.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

QStringList MqttSiteRemoval::topics() const
{
    const MqttTopics topics(m_options.site);
    return HomeAssistantDiscovery::configTopics(topics) + topics.retained();
}

QString MqttSiteRemoval::run(int ms)
{
    const QDeadlineTimer deadline(ms);
    // Its own client id: the site's daverurd, should it run after all, is not pushed off.
    MqttClient client(m_options, QStringLiteral("daverurd-") + m_options.site + QStringLiteral("-removal"));
    QString lastFailure = QStringLiteral("no connection within %1 s").arg(ms / 1000);
    QEventLoop waiting;
    QObject::connect(&client, &MqttClient::connected, &waiting, &QEventLoop::quit);
    // A failed attempt only replaces the reason and does not end the loop: the loop runs until a
    // connection comes or the timer below fires.
    QObject::connect(&client, &MqttClient::connectionFailed, &waiting,
                     [&lastFailure](const QString &why) { lastFailure = why; });
    QTimer::singleShot(ms, &waiting, &QEventLoop::quit);
    client.start();
    waiting.exec();
    if (!client.isConnected())
        return lastFailure;
    for (const QString &topic : topics())
        client.publish(topic, QByteArray(), 1, true);
    // The wait gets what connecting has left: of 20000 ms with 3000 spent, 17000.
    const bool acknowledged = client.waitForAcknowledgements(static_cast<int>(deadline.remainingTime()));
    client.close(0);
    return acknowledged ? QString() : QStringLiteral("the broker did not acknowledge every removal in time");
}
