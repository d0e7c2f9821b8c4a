/*
 * Turns the [MQTT] settings into an endpoint. It trims the broker, topic, client id and payload,
 * and fills in a default topic and client id from the host name and the settings file's base name.
 * The password comes from a located file, or else from the settings. Unusable() then checks the
 * result in a fixed order and returns the first problem it finds as text.
 */
#include "publishing/MqttEndpoint.h"

#include "settings/PasswordFile.h"

#include <QFileInfo>
#include <QSysInfo>

namespace {

// The host's name as the system gives it (gethostname on Linux, the computer's name on
// Windows), so that it matches what `hostname` prints on the logger.
QString HostName() {
    return QSysInfo::machineHostName();
}

QString BaseName(const QString& iniPath) {
    // completeBaseName drops only the last suffix: "/etc/tallycord/line.2.ini" gives "line.2".
    return QFileInfo(iniPath).completeBaseName();
}

}  // namespace

MqttEndpoint MqttEndpoint::From(const SettingsModel& settings, const QString& iniPath) {
    MqttEndpoint endpoint;
    endpoint.host = settings.MqttBroker.trimmed();
    endpoint.port = settings.MqttPort;
    endpoint.tls = settings.MqttTLS;
    endpoint.username = settings.MqttUsername;
    const QString file = PasswordFile::Locate(settings.MqttPasswordFile,
                                              qEnvironmentVariable("CREDENTIALS_DIRECTORY"),
                                              QStringLiteral("mqtt-password"));
    // An empty path means no password file applies, and the password written in the settings is
    // used.
    if (file.isEmpty()) {
        endpoint.password = settings.MqttPassword;
    } else {
        const PasswordFile::Reading reading = PasswordFile::Read(file);
        // The file's password is taken even when a problem is set; the problem is kept beside it
        // in passwordProblem.
        endpoint.password = reading.Password;
        endpoint.passwordProblem = reading.Problem;
    }
    const QString topic = settings.MqttTopic.trimmed();
    endpoint.topic = topic.isEmpty() ? DefaultTopic(iniPath) : topic;
    const QString clientId = settings.MqttClientId.trimmed();
    endpoint.clientId = clientId.isEmpty() ? DefaultClientId(iniPath) : clientId;
    endpoint.qos = settings.MqttQoS;
    endpoint.payload = settings.MqttPayload.trimmed();
    // payload keeps the trimmed text as written, while raw is true for "raw" in any case, such as
    // "RAW".
    endpoint.raw = endpoint.payload.compare(u"raw", Qt::CaseInsensitive) == 0;
    endpoint.queueLimit = settings.MqttQueueLimit;
    return endpoint;
}

QString MqttEndpoint::DefaultTopic(const QString& iniPath) {
    // On host "pi4" with the settings file "line2.ini", this gives "tallycord/pi4/line2".
    return QStringLiteral("tallycord/%1/%2").arg(HostName(), BaseName(iniPath));
}

QString MqttEndpoint::DefaultClientId(const QString& iniPath) {
    return QStringLiteral("tallycord-%1-%2").arg(HostName(), BaseName(iniPath));
}

QString MqttEndpoint::Address() const {
    return host + u':' + QString::number(port);
}

QString MqttEndpoint::Unusable() const {
    if (host.isEmpty()) {
        return QStringLiteral("no broker is set");
    }
    if (port < 1 || port > 65535) {
        return QStringLiteral("the port %1 is not between 1 and 65535").arg(port);
    }
    if (qos != 0 && qos != 1) {
        return QStringLiteral("QoS %1 is not 0 or 1").arg(qos);
    }
    // An empty payload counts as json, and raw was already matched in From, so only other words
    // fail here.
    if (!raw && !payload.isEmpty() && payload.compare(u"json", Qt::CaseInsensitive) != 0) {
        return QStringLiteral("the payload %1 is not json or raw").arg(payload);
    }
    // MQTT reserves + and # as subscription wildcards, so a topic holding either cannot be
    // published to.
    if (topic.contains(u'+') || topic.contains(u'#')) {
        return QStringLiteral("the topic %1 holds a wildcard (+ or #)").arg(topic);
    }
    // The limit must be at least 1, so zero and negative values are rejected.
    if (queueLimit < 1) {
        return QStringLiteral("QueueLimit %1 is below 1").arg(queueLimit);
    }
    return QString();
}
