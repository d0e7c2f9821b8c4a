/*
 * Wraps a libmosquitto client that connects asynchronously, subscribes to its filter at QoS 1 from
 * the connect callback and stores every message it receives. The callbacks run on the library's
 * network thread, which Start launches, so m_messages and m_subscribed are guarded by m_mutex and
 * read from the test thread through Messages and Payloads.
 */
#include "MqttSubscriber.h"

#include <mosquitto.h>
#include <QTest>

MqttSubscriber::MqttSubscriber(int port, QString filter, QString clientId)
    : m_port(port), m_filter(std::move(filter)) {
    mosquitto_lib_init();
    // false turns off the clean session, so the broker keeps the session; this object is passed as
    // userdata so the static callbacks can reach it.
    m_mosq = mosquitto_new(clientId.toUtf8().constData(), false, this);
    mosquitto_connect_callback_set(m_mosq, OnConnect);
    mosquitto_subscribe_callback_set(m_mosq, OnSubscribe);
    mosquitto_message_callback_set(m_mosq, OnMessage);
    // Retries every second with no backoff, so after a broker restart the subscriber is back
    // within about a second.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
}

MqttSubscriber::~MqttSubscriber() {
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

bool MqttSubscriber::Start() {
    if (mosquitto_connect_async(m_mosq, "127.0.0.1", m_port, 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS) {
        return false;
    }
    return QTest::qWaitFor(
        [this] {
            std::lock_guard lock(m_mutex);
            return m_subscribed;
        },
        20000);
}

QList<MqttSubscriber::Message> MqttSubscriber::Messages(const QString& topic) const {
    std::lock_guard lock(m_mutex);
    QList<Message> found;
    for (const Message& message : m_messages) {
        // An empty topic matches every message.
        if (topic.isEmpty() || message.topic == topic) {
            found << message;
        }
    }
    return found;
}

QList<QByteArray> MqttSubscriber::Payloads(const QString& topic) const {
    QList<QByteArray> payloads;
    for (const Message& message : Messages(topic)) {
        payloads << message.payload;
    }
    return payloads;
}

void MqttSubscriber::OnConnect(mosquitto* mosq, void* obj, int rc) {
    if (rc == 0) {
        auto* self = static_cast<MqttSubscriber*>(obj);
        // Subscribing on each successful connect renews the subscription after a reconnect; a
        // refused connection (nonzero rc) subscribes nothing.
        mosquitto_subscribe(mosq, nullptr, self->m_filter.toUtf8().constData(), 1);
    }
}

void MqttSubscriber::OnSubscribe(mosquitto*, void* obj, int, int, const int*) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    std::lock_guard lock(self->m_mutex);
    self->m_subscribed = true;
}

void MqttSubscriber::OnMessage(mosquitto*, void* obj, const mosquitto_message* message) {
    auto* self = static_cast<MqttSubscriber*>(obj);
    // The payload is copied because the library owns the message only for the length of the
    // callback.
    Message copy{QString::fromUtf8(message->topic),
                 QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
                 message->retain};
    std::lock_guard lock(self->m_mutex);
    self->m_messages << std::move(copy);
}
