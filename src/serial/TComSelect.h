#pragma once

#include "serial/ComPortTypes.h"

#include <QString>
#include <QStringList>

class TComPort;

// Which setting of the port a selection box edits.
enum class TComProperty {
    cpNone,
    cpPort,
    cpBaudRate,
    cpDataBits,
    cpStopBits,
    cpParity,
    cpFlowControl
};

// What a port-setting box edits, apart from its items on screen: the setting, the port, and
// one pending value per kind of setting that the box writes into the port on Apply.
class TComSelect {
public:
    // The items a box lists for a setting, in order; cpPort lists the system's ports.
    static QStringList Items(TComProperty property);

    TComProperty ComProperty() const { return m_ComProperty; }
    void setComProperty(TComProperty value) { m_ComProperty = value; }
    // Not owned.
    TComPort* ComPort() const { return m_ComPort; }
    void setComPort(TComPort* port) { m_ComPort = port; }
    bool AutoApply() const { return m_AutoApply; }
    void setAutoApply(bool value) { m_AutoApply = value; }

    // The text form of the port's current value of the setting; empty without a port and for
    // cpNone. The flow control reads as its preset.
    QString PortValueText() const;

    // An item's text becomes the pending value: the text itself for cpPort, otherwise the
    // member it reads as (a text that matches none gives the type's fallback).
    void SetPendingFromText(const QString& text);

    // Writes the pending value into the port; nothing without a port or for cpNone, and no
    // empty port name.
    void Apply();

    const QString& PendingPort() const { return m_port; }
    TBaudRate PendingBaudRate() const { return m_baudRate; }
    TDataBits PendingDataBits() const { return m_dataBits; }
    TStopBits PendingStopBits() const { return m_stopBits; }
    TParityBits PendingParity() const { return m_parity; }
    TFlowControl PendingFlowControl() const { return m_flowControl; }

private:
    TComProperty m_ComProperty = TComProperty::cpNone;
    TComPort* m_ComPort = nullptr;
    bool m_AutoApply = false;

    QString m_port;
    TBaudRate m_baudRate = TBaudRate::brCustom;
    TDataBits m_dataBits = TDataBits::dbFive;
    TStopBits m_stopBits = TStopBits::sbOneStopBit;
    TParityBits m_parity = TParityBits::prNone;
    TFlowControl m_flowControl = TFlowControl::fcHardware;
};
