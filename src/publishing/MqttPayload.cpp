/*
 * Builds the JSON bodies as bytes, member by member. AppendMember writes one string member, and
 * AppendEscaped makes its value safe inside the quotes. Packet sends a packet as text only when it
 * is valid UTF-8, and as base64 otherwise. State leaves out "dropped" when it is 0, and Time gives
 * the local time with its UTC offset.
 */
#include "publishing/MqttPayload.h"

#include <QStringView>
#include <QUtf8StringView>

namespace {

// The key is copied as it is, without escaping, so it must need none; only the value is escaped.
void AppendMember(QByteArray& json, const char* key, QByteArrayView text) {
    json += '"';
    json += key;
    json += "\": \"";
    MqttPayload::AppendEscaped(json, text);
    json += '"';
}

}  // namespace

void MqttPayload::AppendEscaped(QByteArray& json, QByteArrayView text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        // The unsigned byte is used for the range test, since a plain char may be signed; bytes of
        // 0x80 and above pass through, so multi-byte UTF-8 stays intact.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                json += "\\\"";
                continue;
            case '\\':
                json += "\\\\";
                continue;
            case '\n':
                json += "\\n";
                continue;
            case '\r':
                json += "\\r";
                continue;
            case '\t':
                json += "\\t";
                continue;
            default:
                break;
        }
        if (byte < 0x20) {
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 0xF];
            continue;
        }
        json += c;
    }
}

QByteArray MqttPayload::Packet(const QString& time, const QString& port, int64_t seq,
                               const QByteArray& packet) {
    QByteArray json;
    // 96 leaves room for the keys, punctuation, time and seq; escapes may still grow the buffer.
    json.reserve(packet.size() + port.size() + 96);
    json += '{';
    AppendMember(json, "time", time.toUtf8());
    json += ", ";
    AppendMember(json, "port", port.toUtf8());
    json += ", \"seq\": ";
    json += QByteArray::number(seq);
    json += ", ";
    if (QUtf8StringView(packet).isValidUtf8()) {
        AppendMember(json, "packet", packet);
    } else {
        AppendMember(json, "packet_base64", packet.toBase64());
    }
    json += '}';
    return json;
}

QByteArray MqttPayload::State(LoggerState state, const QString& since, const QString& port,
                              int64_t dropped) {
    QByteArray json = "{";
    AppendMember(json, "state", LoggerStateName(state).toUtf8());
    json += ", ";
    AppendMember(json, "since", since.toUtf8());
    json += ", ";
    AppendMember(json, "port", port.toUtf8());
    if (dropped != 0) {
        json += ", \"dropped\": ";
        json += QByteArray::number(dropped);
    }
    json += '}';
    return json;
}

QString MqttPayload::Time(const QDateTime& moment) {
    const QDateTime local = moment.toLocalTime();
    const int offsetMinutes = local.offsetFromUtc() / 60;
    // An offset of -330 minutes gives a magnitude of 330, written as "-05:30".
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offsetMinutes < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
               .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}
