#pragma once

#include <QByteArray>
#include <functional>

// The callbacks through which a serial port calls the components attached to it. A component
// owns its link, fills the callbacks it needs and attaches the link to a port; the port calls
// each set callback, in the order the links were attached, and skips the empty ones.
struct TComLink {
    std::function<void(bool onOff)> OnConn;                // the port was opened (true) or closed
    std::function<void(const QByteArray& bytes)> OnRxBuf;  // received bytes, every byte once
    std::function<void(const QByteArray& bytes)> OnTxBuf;  // bytes were sent
    std::function<void()> OnTxEmpty;                       // the send queue ran empty
    std::function<void()> OnRxFlag;                        // the event character was received
    std::function<void(bool onOff)> OnCTSChange;
    std::function<void(bool onOff)> OnDSRChange;
    std::function<void(bool onOff)> OnRLSDChange;
    std::function<void()> OnRing;
    std::function<void(bool onOff)> OnTx;  // sending activity
    std::function<void(bool onOff)> OnRx;  // receiving activity
    // The device went away while the port stays open (unplugged, hung up): the byte stream
    // has ended, and what comes after a reconnect is a new one.
    std::function<void()> OnDeviceReleased;
};
