#pragma once

#include "settings/SettingsModel.h"

#include <QString>
#include <cstdint>

// The [MQTT] settings as the link uses them: the defaults filled in, the password read from
// its file. Made afresh at every (re)start, so an edited setting or password file counts from
// the next connect.
struct MqttEndpoint {
    QString host;
    int port = 1883;
    bool tls = false;
    QString username;
    QString password;         // never logged
    QString passwordProblem;  // why the password file cannot be used; empty when it can
    QString clientId;
    QString topic;
    int qos = 1;
    bool raw = false;  // the packet's bytes as they are, not JSON
    QString payload;   // as the settings name it: json (or empty) or raw, in any case
    int32_t queueLimit = 100000;

    // iniPath names the settings file, whose base name goes into the default topic and client
    // id. The password comes from PasswordFile, else from the credential "mqtt-password" in
    // $CREDENTIALS_DIRECTORY, else from the settings' MqttPassword.
    static MqttEndpoint From(const SettingsModel& settings, const QString& iniPath);

    // "tallycord/<host name>/<base name>": stable across restarts, distinct per logger.
    static QString DefaultTopic(const QString& iniPath);
    // "tallycord-<host name>-<base name>".
    static QString DefaultClientId(const QString& iniPath);
    // "host:port", as the log says where the link goes.
    QString Address() const;
    // Why nothing can be connected with these settings (no broker, a port or QoS out of
    // range, an unknown payload); empty when something can.
    QString Unusable() const;
};
