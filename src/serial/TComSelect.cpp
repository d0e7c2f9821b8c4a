/*
 * Backs a selection box for one serial-port setting, chosen by the current property. Items gives
 * the texts a box lists, PortValueText reads the attached port's present value as one of those
 * texts, SetPendingFromText turns a chosen text into the pending value of that kind, and Apply
 * writes it into the port. The property and port are set first; each call then acts on the current
 * property only. Pending values of the other kinds stay as they were.
 */
#include "serial/TComSelect.h"

#include "serial/ComPortList.h"
#include "serial/ComPortText.h"
#include "serial/TComPort.h"

namespace {

// Every member of an enumeration numbered 0 to last, as its text form, in declaration order.
template <typename Enum>
QStringList AllTexts(Enum last) {
    QStringList texts;
    // The members must be numbered without gaps from 0; `last` ends the range, so a last member
    // numbered 2 gives three texts, for 0, 1 and 2.
    for (int value = 0; value <= static_cast<int>(last); ++value) {
        texts << ToText(static_cast<Enum>(value));
    }
    return texts;
}

}  // namespace

QStringList TComSelect::Items(TComProperty property) {
    switch (property) {
        case TComProperty::cpNone:
            break;
        case TComProperty::cpPort: {
            QStringList ports;
            // The list starts empty, so it holds exactly the names ListComPorts adds.
            ListComPorts(ports);
            return ports;
        }
        case TComProperty::cpBaudRate:
            // Members declared after the one passed here would not be listed.
            return AllTexts(TBaudRate::br256000);
        case TComProperty::cpDataBits:
            return AllTexts(TDataBits::dbEight);
        case TComProperty::cpStopBits:
            return AllTexts(TStopBits::sbTwoStopBits);
        case TComProperty::cpParity:
            return AllTexts(TParityBits::prSpace);
        case TComProperty::cpFlowControl:
            return AllTexts(TFlowControl::fcCustom);
    }
    // Reached for cpNone and for any value outside the enumerators.
    return {};
}

QString TComSelect::PortValueText() const {
    if (m_ComPort == nullptr) {
        return {};
    }
    switch (m_ComProperty) {
        case TComProperty::cpNone:
            break;
        case TComProperty::cpPort:
            return m_ComPort->Port();
        case TComProperty::cpBaudRate:
            return ToText(m_ComPort->BaudRate());
        case TComProperty::cpDataBits:
            return ToText(m_ComPort->DataBits());
        case TComProperty::cpStopBits:
            return ToText(m_ComPort->StopBits());
        case TComProperty::cpParity:
            // Parity and flow control are read through objects, so their member value is taken
            // first.
            return ToText(m_ComPort->Parity().Bits());
        case TComProperty::cpFlowControl:
            return ToText(m_ComPort->FlowControl().FlowControl());
    }
    return {};
}

// Needs no port; for cpNone nothing is stored.
void TComSelect::SetPendingFromText(const QString& text) {
    switch (m_ComProperty) {
        case TComProperty::cpNone:
            break;
        case TComProperty::cpPort:
            m_port = text;
            break;
        case TComProperty::cpBaudRate:
            m_baudRate = BaudRateFromText(text);
            break;
        case TComProperty::cpDataBits:
            m_dataBits = DataBitsFromText(text);
            break;
        case TComProperty::cpStopBits:
            m_stopBits = StopBitsFromText(text);
            break;
        case TComProperty::cpParity:
            m_parity = ParityBitsFromText(text);
            break;
        case TComProperty::cpFlowControl:
            m_flowControl = FlowControlFromText(text);
            break;
    }
}

void TComSelect::Apply() {
    if (m_ComPort == nullptr) {
        return;
    }
    // Only the pending value of the current property is written; the others are left alone.
    switch (m_ComProperty) {
        case TComProperty::cpNone:
            break;
        case TComProperty::cpPort:
            // An empty name would leave the port without a device.
            if (!m_port.isEmpty()) {
                m_ComPort->setPort(m_port);
            }
            break;
        case TComProperty::cpBaudRate:
            m_ComPort->setBaudRate(m_baudRate);
            break;
        case TComProperty::cpDataBits:
            m_ComPort->setDataBits(m_dataBits);
            break;
        case TComProperty::cpStopBits:
            m_ComPort->setStopBits(m_stopBits);
            break;
        case TComProperty::cpParity:
            m_ComPort->Parity().setBits(m_parity);
            break;
        case TComProperty::cpFlowControl:
            m_ComPort->FlowControl().setFlowControl(m_flowControl);
            break;
    }
}
