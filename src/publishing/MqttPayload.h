#pragma once

#include "publishing/LoggerState.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

// The JSON bodies of the published messages. Built by hand rather than through a JSON
// document: the keys keep the order a reader expects, and a packet costs one allocation.
class MqttPayload {
public:
    // {"time": "...", "port": "...", "seq": N, "packet": "..."}; a packet that is not valid
    // UTF-8 goes as "packet_base64" instead, so that no byte is lost.
    static QByteArray Packet(const QString& time, const QString& port, int64_t seq,
                             const QByteArray& packet);
    // {"state": "...", "since": "...", "port": "..."}, and "dropped": N when N is not 0.
    static QByteArray State(LoggerState state, const QString& since, const QString& port,
                            int64_t dropped);
    // ISO 8601 in local time with milliseconds and the UTC offset: 2026-03-01T14:05:09.042+01:00.
    static QString Time(const QDateTime& moment);
    // text as the inside of a JSON string; text must be valid UTF-8.
    static void AppendEscaped(QByteArray& json, QByteArrayView text);
};
