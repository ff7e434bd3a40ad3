#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

struct mosquitto;

// An independent subscriber on libmosquitto, with the library's own network thread: it
// keeps every message it receives, in order, and reconnects by itself when the broker
// goes away. With a persistent session (a fixed client id, clean session off, QoS 1) the
// broker keeps what is published while it is away and hands it over when it is back.
class MqttProbe {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
        int qos = 0;
        std::chrono::steady_clock::time_point at; // when it arrived
    };

    MqttProbe(quint16 port, QString clientId = {}, bool persistentSession = false, QString user = {},
              QString password = {});
    ~MqttProbe();
    MqttProbe(const MqttProbe &) = delete;
    MqttProbe &operator=(const MqttProbe &) = delete;

    // Connects and subscribes with QoS 1; true once the broker has acknowledged the
    // subscriptions. The subscriptions are made again after every reconnect.
    bool subscribe(const QStringList &filters, int ms = 10000);

    // QoS 1; true when the library took it (it goes out once connected).
    bool publish(const QString &topic, const QByteArray &payload, bool retain);

    std::vector<Message> messages() const;
    std::vector<Message> messagesOn(const QString &topicFilter) const;
    // Waits (not for long each time) until the condition on the messages holds, or ms pass.
    bool waitFor(const std::function<bool(const std::vector<Message> &)> &condition, int ms = 20000) const;

    // The retained messages the broker holds under the filters right now, by topic: a
    // fresh subscriber takes them, then a marker it publishes itself, which the broker
    // hands over only after everything the subscription brought.
    static std::map<QString, QByteArray> retained(quint16 port, const QStringList &filters, QString user = {},
                                                  QString password = {});

    static bool matches(const QString &filter, const QString &topic);

private:
    mosquitto *m_handle = nullptr;
    QStringList m_filters;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Message> m_messages;
    int m_subscribedAcks = 0;
};
