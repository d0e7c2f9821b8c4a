#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <utility>

// The alert events a webhook carries.
enum class WebhookEvent { Alert, Reminder, Recovery, Test };

// What one webhook request carries: its content type, its own headers and its body, built from
// an event and the text its email would have. Nothing here touches the network.
struct WebhookMessage {
    struct Content {
        WebhookEvent Event = WebhookEvent::Alert;
        QString Subject;  // the mail's subject; the event adds its suffix
        QString Body;     // the mail's body, lines broken as the mail's are
        QString Port;
        QDateTime Time;
        QString Host;
    };

    QByteArray ContentType;
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // "json": one object with the fields the common chat and push receivers read without
    // configuration. "ntfy": the text as the body, with ntfy's Title, Priority and Tags headers.
    // The name is matched without regard to case; false for any other.
    static bool IsKnownFormat(const QString& format);
    // Builds the request of a known format.
    static WebhookMessage Build(const QString& format, const Content& content);

    static QString EventName(WebhookEvent event);
    static QString Title(const QString& subject, WebhookEvent event);
    // The body's lines joined with LF, as the mail's reader would see them.
    static QString PlainText(const QString& body);
    // ISO 8601 with the offset from UTC always written out ("+00:00", never "Z").
    static QString IsoTime(const QDateTime& time);
};
