#pragma once

#include "alerts/WatchdogTimer.h"

#include <QString>
#include <functional>

// What the watchdog window reaches on the main window.
struct WatchdogWindowHost {
    // The watchdog's periodic timer; applying the window sets its interval.
    WatchdogTimer& Timer1;
    // Shows or hides the main window's email indicator (its panel and picture).
    std::function<void(bool visible)> ShowEmailIndicator;
    // Starts sending one email with the given body and returns; done runs when the send is
    // over, whether it went out or failed. Errors that stop the send before it starts (such
    // as a port text that is not a number) are thrown to the caller, and done never runs.
    std::function<void(const QString& body, std::function<void()> done)> PostEmail;
    // Starts the test webhook request with the given body and returns; done(sent) runs when it
    // is over.
    std::function<void(const QString& body, std::function<void(bool sent)> done)> PostWebhook;
};
