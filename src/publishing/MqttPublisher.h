#pragma once

#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "publishing/LoggerState.h"
#include "publishing/MqttEndpoint.h"
#include "publishing/MqttEvent.h"
#include "publishing/MqttLink.h"
#include "publishing/MqttOptions.h"
#include "publishing/PacketPublishing.h"
#include "settings/SettingsModel.h"

#include <QByteArray>
#include <QLocale>
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// Publishes every packet and the logger's state to an MQTT broker, when [MQTT] Enabled is on:
//   <Topic>/packet  one message per packet, in arrival order, not retained (json or raw);
//   <Topic>/status  retained "online" once connected, "offline" at a clean stop and, as the
//                   broker's last will, when the process dies or the network goes;
//   <Topic>/state   retained {"state", "since", "port"} at every change of LoggerState, with
//                   "dropped": N after the queue had to let messages go.
// Packets wait in a queue of at most QueueLimit messages while the broker is away or slow, and
// stay there until the broker acknowledges them (QoS 1), so that after a reconnect every one
// is delivered in order; when the queue is full the oldest waiting one goes, counted.
//
// Nothing here blocks the event loop: the library's network work (name lookup, connect, TLS,
// reads and writes, keep-alive, reconnects) runs on a thread of the link's own, and what it
// hears comes back through the event loop. Link events go to the debug window (whatever the
// debug box says, like the email's failures) and come out as event(), once per episode.
class MqttPublisher : public QObject, public PacketPublishing {
    Q_OBJECT

public:
    MqttPublisher(const SettingsModel& settings, QString iniPath, DebugWindowSink& debugWindow,
                  const Clock& clock, QLocale locale = QLocale::system(),
                  QObject* parent = nullptr);
    // A clean stop (see Stop).
    ~MqttPublisher() override;

    // Starts connecting with the settings as they are now, when MQTT is enabled; does nothing
    // when it is off. Call once the settings are loaded, and again after Stop.
    void Start();
    // "offline" (retained) and a clean disconnect, so the broker does not send the last will;
    // the queue is let go. Returns at once; the disconnect finishes on the link's thread.
    void Stop();
    // Stop and Start: for settings changed while running.
    void Restart();

    // PacketPublishing.
    void PublishPacket(const QByteArray& packet, const QString& port) override;
    void PublishState(LoggerState state, const QString& port) override;

    // One line for a status display: "MQTT off", "MQTT connecting to host:1883", "MQTT
    // connected to host:1883", "MQTT disconnected: <why>", "MQTT refused: <why>".
    QString StateText() const { return m_stateText; }
    bool IsConnected() const;
    // Messages queued: waiting, or sent and not yet acknowledged.
    qsizetype Queued() const { return qsizetype(m_queue.size()); }

    // For the links made from the next Start on.
    void SetOptions(MqttOptions options) { m_options = std::move(options); }

signals:
    // StateText() changed.
    void stateChanged(const QString& text);
    // Connected, disconnected, refused or dropped; once per episode.
    void event(MqttEvent what, const QString& detail);

private:
    struct Outgoing {
        QByteArray payload;
        int mid = 0;  // the library's message id once handed to the link; 0 while waiting
    };

    bool CloseLink();
    QString Now();
    void Enqueue(QByteArray payload);
    bool DropOldest();
    void HandOver();
    void Acknowledged(const std::vector<int>& mids);
    void EndDropEpisode();
    void ForgetHanded();
    void LinkConnected();
    void LinkEnded(const QString& reason, bool refused);
    void NotStarted(const QString& why);
    void PublishCurrentState();
    MqttLink::Message StatusMessage(const QString& text) const;
    QString Stamp() const;
    void Tell(MqttEvent what, const QString& detail, const QString& line);
    void SetStateText(const QString& text);

    const SettingsModel& m_settings;
    QString m_iniPath;
    DebugWindowSink& m_debugWindow;
    const Clock& m_clock;
    QLocale m_locale;
    MqttOptions m_options;
    MqttEndpoint m_endpoint;  // as the link was started with
    QString m_packetTopic;
    std::unique_ptr<MqttLink> m_link;
    // Oldest first; the first m_handed are with the link, waiting for the broker's answer.
    std::deque<Outgoing> m_queue;
    qsizetype m_handed = 0;
    int64_t m_seq = 0;
    int64_t m_nowMSecs = 0;
    QString m_now;
    // The state as last told, sent again (retained) at every connect.
    std::optional<LoggerState> m_state;
    QString m_stateSince;
    QString m_statePort;
    int64_t m_droppedSinceState = 0;  // goes into the next state message
    int64_t m_droppedInEpisode = 0;   // since the queue was last empty
    // What was said of the link since it was last up.
    bool m_saidDisconnected = false;
    bool m_saidRefused = false;
    QString m_stateText = QStringLiteral("MQTT off");
};
