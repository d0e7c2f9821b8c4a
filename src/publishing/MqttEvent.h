#pragma once

// News of the link to the MQTT broker, for a front end's log. Each is said once per episode:
// a broker that stays away or keeps refusing is not reported at every attempt.
enum class MqttEvent {
    Connected,     // detail: "host:port"
    Disconnected,  // the broker cannot be reached or the link was lost; detail: why
    Refused,       // the broker or TLS refused us (login, authorisation, certificate); detail: why
    Dropped,       // the queue was full and the oldest messages went; detail: how many, the limit
};
