/*
 * Builds the bytes of one webhook request from an event, a mail subject and a mail body. Build
 * derives the title (subject plus an event suffix) and the LF-joined text. It then either fills
 * ntfy's headers around a plain-text body or packs title, text and metadata into one compact JSON
 * object. Any name other than ntfy takes the JSON path, so an unknown name has to be turned away
 * beforehand with IsKnownFormat.
 */
#include "alerts/WebhookMessage.h"

#include "alerts/smtp/SmtpMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

namespace {

const QString kJson = QStringLiteral("json");
const QString kNtfy = QStringLiteral("ntfy");

// HTTP header values are bytes; a title beyond ASCII goes as an RFC 2047 encoded word, which
// ntfy decodes.
QByteArray HeaderText(const QString& text) {
    for (const QChar c : text) {
        // A single control character, tab included, or any non-ASCII code unit sends the whole
        // title as one encoded word; "Port down" stays as plain bytes, while "Port café" is
        // encoded in full.
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
        }
    }
    return text.toLatin1();
}

QByteArray NtfyPriority(WebhookEvent event) {
    // Alerts and reminders go out at high priority; recovery and test stay at default.
    return event == WebhookEvent::Alert || event == WebhookEvent::Reminder ? "high" : "default";
}

QByteArray NtfyTags(WebhookEvent event) {
    switch (event) {
        case WebhookEvent::Alert:
            return "rotating_light";
        case WebhookEvent::Reminder:
            return "warning";
        case WebhookEvent::Recovery:
            return "white_check_mark";
        case WebhookEvent::Test:
            break;
    }
    return "information_source";
}

}  // namespace

bool WebhookMessage::IsKnownFormat(const QString& format) {
    return format.compare(kJson, Qt::CaseInsensitive) == 0 ||
           format.compare(kNtfy, Qt::CaseInsensitive) == 0;
}

WebhookMessage WebhookMessage::Build(const QString& format, const Content& content) {
    const QString title = Title(content.Subject, content.Event);
    const QString message = PlainText(content.Body);
    WebhookMessage built;
    // Matched without regard to case, as IsKnownFormat does, so "NTFY" also takes this path.
    if (format.compare(kNtfy, Qt::CaseInsensitive) == 0) {
        built.ContentType = "text/plain; charset=utf-8";
        built.Headers = {{"Title", HeaderText(title)},
                         {"Priority", NtfyPriority(content.Event)},
                         {"Tags", NtfyTags(content.Event)}};
        built.Body = message.toUtf8();
        return built;
    }
    // The same one-line form goes under both "text" and "content", so a receiver reading either
    // key gets title and message together.
    const QString line = title + QStringLiteral(": ") + message;
    const QJsonObject object{
        {QStringLiteral("title"), title},
        {QStringLiteral("message"), message},
        {QStringLiteral("text"), line},
        {QStringLiteral("content"), line},
        {QStringLiteral("event"), EventName(content.Event)},
        {QStringLiteral("port"), content.Port},
        {QStringLiteral("time"), IsoTime(content.Time)},
        {QStringLiteral("host"), content.Host},
    };
    built.ContentType = "application/json";
    // Compact output puts the whole object on one line with no padding.
    built.Body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return built;
}

QString WebhookMessage::EventName(WebhookEvent event) {
    switch (event) {
        case WebhookEvent::Alert:
            return QStringLiteral("alert");
        case WebhookEvent::Reminder:
            return QStringLiteral("reminder");
        case WebhookEvent::Recovery:
            return QStringLiteral("recovery");
        case WebhookEvent::Test:
            break;
    }
    return QStringLiteral("test");
}

// The suffixes are the follow-up emails' own.
QString WebhookMessage::Title(const QString& subject, WebhookEvent event) {
    switch (event) {
        case WebhookEvent::Alert:
            return subject;
        case WebhookEvent::Reminder:
            return subject + QStringLiteral(" - still failing");
        case WebhookEvent::Recovery:
            return subject + QStringLiteral(" - restored");
        case WebhookEvent::Test:
            break;
    }
    return subject + QStringLiteral(" - test");
}

QString WebhookMessage::PlainText(const QString& body) {
    // Joins with LF the lines SplitBodyLines returns for the mail body.
    return SplitBodyLines(body).join(u'\n');
}

QString WebhookMessage::IsoTime(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // offsetFromUtc is in seconds: -19800 gives 330 minutes and the suffix "-05:30". An offset of
    // 0 is not negative, so UTC is written "+00:00".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
