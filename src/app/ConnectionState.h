#pragma once

// What the core tells a front end about the serial connection. The window turns each state
// into its lamp colour, the Connect/Disconnect caption and the mode buttons; a front end
// without a window can log it.
enum class ConnectionState {
    Disconnected,  // the port is about to be closed, by the user or by the watchdog's re-open
    Opened,        // the port's open has returned; no packet since
    Traffic,       // a packet arrived
    Failed,        // opening the port raised an error; the port stays closed
    Waiting,       // connected, but the device is gone (or was missing at open): the port
                   // waits for it to come back at the same path
};
