#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

struct mosquitto;

// A subscriber through the same client library as the program, on its own network thread:
// everything published under a topic filter, kept in the order it came. Its session is
// persistent (QoS 1, no clean start), so that messages published while it reconnects to a
// restarted broker wait for it there.
class MqttSubscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    MqttSubscriber(int port, QString filter, QString clientId);
    ~MqttSubscriber();

    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Connects and waits until the broker confirmed the subscription.
    bool Start();
    // The messages so far, of one topic when it is given.
    QList<Message> Messages(const QString& topic = {}) const;
    QList<QByteArray> Payloads(const QString& topic) const;

private:
    static void OnConnect(mosquitto* mosq, void* obj, int rc);
    static void OnSubscribe(mosquitto*, void* obj, int, int, const int*);
    static void OnMessage(mosquitto*, void* obj, const struct mosquitto_message* message);

    int m_port;
    QString m_filter;
    mosquitto* m_mosq = nullptr;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    bool m_subscribed = false;
};
