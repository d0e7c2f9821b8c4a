#pragma once

#include "DebugWindowOnly.h"
#include "app/TallycordCore.h"
#include "base/Clock.h"

#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <optional>

// One start of the program with a settings file as the window runs it, the debug window its
// only front end: the core loads the settings, and closes with its closing save. Each wait
// lasts at most waitMs.
struct CoreStart {
    CoreStart(const SettingsLocation& location, int wait)
        : core(settings, window, window, window, clock, location), waitMs(wait) {}

    // Loads the settings and waits until the credential stores have answered.
    bool Load() {
        core.LoadSettings();
        return QTest::qWaitFor(
            [this] {
                return !core.Credentials().IsLoading() && !core.WebhookCredentials().IsLoading();
            },
            waitMs);
    }

    // The closing save; what it failed with, or empty.
    QString Close() {
        QSignalSpy finished(&core.Closing(), &ClosingSave::finished);
        core.Closing().Start(std::chrono::milliseconds(waitMs / 2));
        if (!finished.wait(waitMs)) {
            return QStringLiteral("<no save>");
        }
        return finished.at(0).at(0).toString();
    }

    // Sends the test webhook and waits for its end: "sent" when the receiver took it,
    // "failed", or "no end".
    QString PostTestWebhook() {
        std::optional<bool> sent;
        core.PostWebhook(WebhookEvent::Test, QStringLiteral("test body"),
                         [&sent](bool outcome) { sent = outcome; });
        if (!QTest::qWaitFor([&sent] { return sent.has_value(); }, waitMs)) {
            return QStringLiteral("no end");
        }
        return *sent ? QStringLiteral("sent") : QStringLiteral("failed");
    }

    // Everything the user was shown: the debug window and its log.
    QString Shown() {
        core.DebugWindow().Flush();
        return window.memo + window.log.join(u'\n');
    }

    SettingsModel settings;
    DebugWindowOnly window;
    SystemClock clock;
    TallycordCore core;
    int waitMs;
};
