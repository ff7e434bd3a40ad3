/*
 * Two threads meet here: the library's network thread runs the callbacks, which store messages and
 * count acknowledgements under m_mutex and then signal m_changed, while the test's thread reads
 * copies or waits on that condition. The constructor starts the connection without waiting for it,
 * so a test learns from subscribe() whether the broker answers. retained() builds on the rest with
 * a short-lived probe of its own.
 */
#include "MqttProbe.h"

#include <QUuid>
#include <mosquitto.h>

#include <algorithm>
#include <chrono>

MqttProbe::MqttProbe(quint16 port, QString clientId, bool persistentSession, QString user, QString password)
{
    mosquitto_lib_init();
    if (clientId.isEmpty())
        clientId = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The library's flag means clean session, hence the negation. The this pointer comes back to
    // the callbacks as data, so the object must stay at its address while the thread runs.
    m_handle = mosquitto_new(clientId.toUtf8().constData(), !persistentSession, this);
    if (!user.isEmpty())
        mosquitto_username_pw_set(m_handle, user.toUtf8().constData(), password.toUtf8().constData());
    mosquitto_reconnect_delay_set(m_handle, 1, 1, false);
    // Runs after a later reconnect too, when the broker may no longer know the subscriptions of a
    // clean session.
    mosquitto_connect_callback_set(m_handle, [](mosquitto *handle, void *data, int rc) {
        auto *probe = static_cast<MqttProbe *>(data);
        if (rc != 0)
            return;
        std::lock_guard lock(probe->m_mutex);
        for (const QString &filter : probe->m_filters)
            mosquitto_subscribe(handle, nullptr, filter.toUtf8().constData(), 1);
    });
    mosquitto_subscribe_callback_set(m_handle, [](mosquitto *, void *data, int, int, const int *) {
        auto *probe = static_cast<MqttProbe *>(data);
        std::lock_guard lock(probe->m_mutex);
        ++probe->m_subscribedAcks;
        probe->m_changed.notify_all();
    });
    mosquitto_message_callback_set(m_handle, [](mosquitto *, void *data, const mosquitto_message *message) {
        auto *probe = static_cast<MqttProbe *>(data);
        std::lock_guard lock(probe->m_mutex);
        probe->m_messages.push_back(
            {QString::fromUtf8(message->topic),
             QByteArray(static_cast<const char *>(message->payload), message->payloadlen), message->retain,
             message->qos, std::chrono::steady_clock::now()});
        probe->m_changed.notify_all();
    });
    mosquitto_connect_async(m_handle, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_handle);
}

MqttProbe::~MqttProbe()
{
    // The order matters: the disconnect lets the network loop end, loop_stop without force joins
    // its thread, and only after that can no callback reach the handle or the members.
    mosquitto_disconnect(m_handle);
    mosquitto_loop_stop(m_handle, false);
    mosquitto_destroy(m_handle);
}

bool MqttProbe::subscribe(const QStringList &filters, int ms)
{
    std::unique_lock lock(m_mutex);
    m_filters = filters;
    // Acknowledgements add up over the probe's life, so only the growth counts: with 2 before and
    // 3 filters the wait ends at 5. The lock is held until the wait releases it, so none is
    // counted in between.
    const int before = m_subscribedAcks;
    // Made here too, for a connection that is up already; the broker takes the same
    // subscription twice as one.
    for (const QString &filter : filters)
        mosquitto_subscribe(m_handle, nullptr, filter.toUtf8().constData(), 1);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [&] { return m_subscribedAcks >= before + filters.size(); });
}

bool MqttProbe::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    const int rc = mosquitto_publish(m_handle, nullptr, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                                     payload.constData(), 1, retain);
    return rc == MOSQ_ERR_SUCCESS || rc == MOSQ_ERR_NO_CONN;
}

std::vector<MqttProbe::Message> MqttProbe::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<MqttProbe::Message> MqttProbe::messagesOn(const QString &topicFilter) const
{
    std::vector<Message> found;
    for (const Message &message : messages())
        if (matches(topicFilter, message.topic))
            found.push_back(message);
    return found;
}

bool MqttProbe::waitFor(const std::function<bool(const std::vector<Message> &)> &condition, int ms) const
{
    // The condition runs with m_mutex held, so it must not call messages() or messagesOn(), which
    // would lock it again.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return condition(m_messages); });
}

bool MqttProbe::matches(const QString &filter, const QString &topic)
{
    bool result = false;
    mosquitto_topic_matches_sub(filter.toUtf8().constData(), topic.toUtf8().constData(), &result);
    return result;
}

std::map<QString, QByteArray> MqttProbe::retained(quint16 port, const QStringList &filters, QString user,
                                                  QString password)
{
    const QString marker = QStringLiteral("probe/marker/") + QUuid::createUuid().toString(QUuid::Id128);
    MqttProbe probe(port, {}, false, user, password);
    std::map<QString, QByteArray> found;
    // The marker is subscribed before it is published, or it would be missed. A timeout here or
    // below gives an empty map, just as a broker with nothing retained does.
    if (!probe.subscribe(filters + QStringList{marker}))
        return found;
    probe.publish(marker, QByteArrayLiteral("!"), false);
    const auto isMarker = [&](const Message &message) { return message.topic == marker; };
    if (!probe.waitFor([&](const std::vector<Message> &messages) {
            return std::any_of(messages.begin(), messages.end(), isMarker);
        }))
        return found;
    const std::vector<Message> messages = probe.messages();
    // What is published live in the meantime arrives with the retain flag off and is skipped; on a
    // repeated topic the later payload wins.
    for (auto message = messages.begin(); message != messages.end() && !isMarker(*message); ++message)
        if (message->retained)
            found[message->topic] = message->payload;
    return found;
}
