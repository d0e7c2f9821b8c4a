#pragma once

#include "app/ConnectionState.h"
#include "app/CoreEvent.h"

#include <QString>
#include <cstdint>

// What the core shows to the user, whatever shows it: the main window, or a process without a
// display that writes log lines. The debug window's text takes its own way, through
// DebugWindowSink and its DebugWindowView.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    virtual void ShowConnectionState(ConnectionState state) = 0;
    // The number of packets since the watchdog's last passing tick; called for every packet.
    virtual void ShowPacketCount(int32_t count) = 0;
    // The state of an email send ("Sending email...", or empty once it is over).
    virtual void ShowEmailStatus(const QString& text) = 0;
    // A message for the user that needs no answer; it must not block the caller.
    virtual void ShowMessage(const QString& text) = 0;
    // An error that escaped a handler, as the general error box shows it.
    virtual void ShowError(const QString& message) = 0;
    // Something happened that the window shows through its debug window, where it shows it at
    // all (see CoreEvent); so by default nothing more is done. A front end without a debug
    // window reports it here.
    virtual void ShowEvent(CoreEvent /*event*/, const QString& /*detail*/) {}
};
