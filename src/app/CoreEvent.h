#pragma once

// Events the window shows as lines of its debug window (or not at all), and that a front end
// without one reports on their own. Each comes with a detail text, given with the event.
enum class CoreEvent {
    WatchdogFailure,   // a tick found too few packets; detail: what it counted
    DeviceGone,        // the device vanished while connected; detail: the port's name
    DeviceMissing,     // the port opened without its device; detail: the port's name
    DeviceRefused,     // the device is there but did not open; detail: "<name>: <the reason>"
    DeviceBack,        // the device is there again and the port re-opened; detail: the name
    EmailSent,         // detail: the recipients
    EmailFailed,       // nothing was sent; detail: why, as the debug window's entry says it
    TrafficResumed,    // packets arrive again after a failing tick; detail: the port's name
    WebhookSent,       // detail: the event and where to ("alert to https://host")
    WebhookFailed,     // detail: the event, the URL's scheme and host, and why
    MqttConnected,     // the link to the MQTT broker is up; detail: "host:port"
    MqttDisconnected,  // the broker cannot be reached or the link went; detail: why
    MqttRefused,       // the broker or TLS refused the link; detail: why (never the password)
    MqttDropped,       // the queue was full and the oldest messages went; detail: how many
};
