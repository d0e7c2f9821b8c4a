#pragma once

#include <QString>
#include <cstdint>

// The process-wide settings and run-time state that both windows share. One instance is made
// by the program entry and handed to every part that reads or writes these values.
//
// The main window's own options (output file, flags, check boxes) are not here: the state of
// its controls is the setting.
struct SettingsModel {
    // Watchdog.
    int32_t WatchPackets = 2;
    int32_t WatchSeconds = 30;
    bool RetryPort = true;
    bool SendMail = false;

    // Mail.
    QString MailServer;
    QString MailPort = QStringLiteral("25");
    QString MailUsername;
    QString MailPassword;  // never written to the settings file; see CredentialStore
    // A file holding the password, which then takes the place of MailPassword: the key
    // PasswordFile, taken from the settings file's folder when relative. Read, never written.
    QString MailPasswordFile;
    bool MailUseSSL = false;
    bool MailStartTLS = false;  // TLS after STARTTLS; MailUseSSL takes precedence
    bool MailLogin = false;
    bool MailShowPass = false;
    QString MailTo;
    QString MailFrom;
    QString MailSubject = QStringLiteral("Tallycord - COM Error.");
    bool MailRecovery = true;       // an email when traffic resumes after an alert
    int32_t MailRemindMinutes = 0;  // a reminder alert every so many minutes; 0 is off

    // Webhook: the same alerts as an HTTP POST, whether or not email is on.
    bool WebhookEnabled = false;
    QString WebhookURL;
    QString WebhookFormat = QStringLiteral("json");  // "json" or "ntfy"
    QString WebhookToken;  // sent as a bearer token when set; never logged
    // A file holding the token, which then takes the place of WebhookToken: the key TokenFile,
    // taken from the settings file's folder when relative. Read, never written.
    QString WebhookTokenFile;

    // MQTT: every packet, the logger's state and its presence published to a broker, beside the
    // output file and independent of it.
    bool MqttEnabled = false;
    QString MqttBroker;  // host name or address
    int32_t MqttPort = 1883;
    bool MqttTLS = false;  // the broker's certificate and name checked against the system's roots
    QString MqttUsername;
    QString MqttPassword;  // never written to the settings file; kept like MailPassword
    // A file holding the password, which then takes the place of MqttPassword: the key
    // PasswordFile, taken from the settings file's folder when relative. Read, never written.
    QString MqttPasswordFile;
    QString MqttTopic;     // empty: tallycord/<host name>/<settings file's base name>
    QString MqttClientId;  // empty: tallycord-<host name>-<settings file's base name>
    int32_t MqttQoS = 1;   // 0 or 1
    QString MqttPayload = QStringLiteral("json");  // "json" or "raw"
    int32_t MqttQueueLimit = 100000;               // messages kept while the broker is away

    // Time stamp format; it carries its own trailing separator.
    QString DateTimeFormat = QStringLiteral("DD:MMM:YY-HH:mm:ss,");
    // Stored and reloaded only.
    QString Separator = QStringLiteral(",");
    // The longest packet the framer keeps, in bytes, flags included; 0 means no limit.
    int32_t MaxPacket = 1024;

    // Run-time state, never stored.
    int32_t PacketCount = 0;
    bool EmailSent = false;
    bool Initialized = false;
};
