#pragma once

#include "publishing/MqttEndpoint.h"
#include "publishing/MqttOptions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One client of the broker, kept connected by a thread of its own that runs the library's
// network loop: the name lookup, the connect, TLS, keep-alive and the reconnects (after 1 s,
// doubling up to 30 s) all happen there, so none of them can hold up the event loop. What the
// thread hears comes back through the event loop to the callbacks below, on the thread that
// made the link. Messages handed over stay with the library until the broker acknowledges
// them, across reconnects.
class MqttLink : public QObject {
    Q_OBJECT

public:
    struct Message {
        QString topic;
        QByteArray payload;
        int qos = 1;
        bool retain = false;
    };

    // will, when given, is left with the broker at every connect, for it to publish when the
    // link goes without a clean disconnect.
    MqttLink(MqttEndpoint endpoint, MqttOptions options, std::optional<Message> will,
             QObject* parent = nullptr);
    // Closes when not closed, and waits briefly for the disconnect to be written.
    ~MqttLink() override;

    std::function<void()> OnConnected;
    // The connection could not be made, was lost, or was refused (by the broker: login,
    // authorisation; or TLS): why, never the password. Messages handed over and not yet
    // acknowledged are the library's no more. The thread tries again, after 1 s and then
    // twice as long each time, up to 30 s.
    std::function<void(const QString& reason, bool refused)> OnEnded;
    // The broker acknowledged these messages (QoS 1), or they were written (QoS 0). Told in
    // batches: a few dozen, or what came within a few dozen milliseconds.
    std::function<void(const std::vector<int>& mids)> OnAcknowledged;

    // Starts the thread. False, with the library's reason, when the client cannot be set up
    // (TLS options it refuses).
    bool Open(QString& why);
    // Hands a message to the library; its id, or 0 when the library does not take it.
    int Publish(const Message& message);
    // Writes last (QoS 0, ahead of the disconnect) when connected, then disconnects cleanly;
    // the thread ends by itself. Returns at once.
    void Close(std::optional<Message> last = std::nullopt);
    // Whether the link is up as far as the callbacks have told: messages handed over now go
    // to the connection they last heard of, or are refused.
    bool IsConnected() const { return m_generation != 0; }

    // What the object and its thread share; the thread's side lives in the source file.
    struct Shared;

private:
    void Drain();

    std::shared_ptr<Shared> m_shared;
    // The attempt whose connect the callbacks last told of; 0 while none is up. A message is
    // taken only by that attempt's client, never by the next one before its connect is heard of.
    int m_generation = 0;
    // The topic last published to, and its UTF-8: most messages go to the same one.
    QString m_topic;
    QByteArray m_topicUtf8;
};
