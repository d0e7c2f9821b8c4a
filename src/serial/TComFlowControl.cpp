/*
 * Holds the handshaking settings of a port and asks the owning port to apply its line settings
 * again after a change. The setters notify only when the value differs. Assign and setFlowControl
 * notify once, however many fields they wrote. FlowControl maps four of the fields to a preset,
 * and setFlowControl writes them back while leaving the other fields alone.
 */
#include "serial/TComFlowControl.h"

#include "serial/ComPortSettingsListener.h"

void TComFlowControl::Assign(const TComFlowControl& other) {
    m_outCTSFlow = other.m_outCTSFlow;
    m_outDSRFlow = other.m_outDSRFlow;
    m_controlDTR = other.m_controlDTR;
    m_controlRTS = other.m_controlRTS;
    m_xonXoffOut = other.m_xonXoffOut;
    m_xonXoffIn = other.m_xonXoffIn;
    m_dsrSensitivity = other.m_dsrSensitivity;
    m_txContinueOnXoff = other.m_txContinueOnXoff;
    m_xonChar = other.m_xonChar;
    m_xoffChar = other.m_xoffChar;
    Changed();
}

TFlowControl TComFlowControl::FlowControl() const {
    const bool xon = m_xonXoffIn || m_xonXoffOut;
    // Hardware means RTS handshaking with CTS output flow and no XON/XOFF in either direction.
    if (m_controlRTS == TRTSFlowControl::rtsHandshake && m_outCTSFlow && !xon) {
        return TFlowControl::fcHardware;
    }
    // Software needs both XON/XOFF directions; XonXoffIn alone with RTS disabled falls through to
    // fcCustom.
    if (m_controlRTS == TRTSFlowControl::rtsDisable && !m_outCTSFlow && m_xonXoffIn &&
        m_xonXoffOut) {
        return TFlowControl::fcSoftware;
    }
    if (m_controlRTS == TRTSFlowControl::rtsDisable && !m_outCTSFlow && !xon) {
        return TFlowControl::fcNone;
    }
    // RTS enabled or toggling, or any other mix of the four fields, gives fcCustom.
    return TFlowControl::fcCustom;
}

void TComFlowControl::setFlowControl(TFlowControl preset) {
    // Every preset but fcCustom first clears the four fields, so fcNone leaves them all off;
    // fcCustom keeps them and only reapplies the line settings.
    if (preset != TFlowControl::fcCustom) {
        m_controlRTS = TRTSFlowControl::rtsDisable;
        m_outCTSFlow = false;
        m_xonXoffIn = false;
        m_xonXoffOut = false;
    }
    if (preset == TFlowControl::fcHardware) {
        m_controlRTS = TRTSFlowControl::rtsHandshake;
        m_outCTSFlow = true;
    } else if (preset == TFlowControl::fcSoftware) {
        m_xonXoffIn = true;
        m_xonXoffOut = true;
    }
    Changed();
}

void TComFlowControl::setOutCTSFlow(bool value) {
    Set(m_outCTSFlow, value);
}
void TComFlowControl::setOutDSRFlow(bool value) {
    Set(m_outDSRFlow, value);
}
void TComFlowControl::setControlDTR(TDTRFlowControl value) {
    Set(m_controlDTR, value);
}
void TComFlowControl::setControlRTS(TRTSFlowControl value) {
    Set(m_controlRTS, value);
}
void TComFlowControl::setXonXoffOut(bool value) {
    Set(m_xonXoffOut, value);
}
void TComFlowControl::setXonXoffIn(bool value) {
    Set(m_xonXoffIn, value);
}
void TComFlowControl::setDSRSensitivity(bool value) {
    Set(m_dsrSensitivity, value);
}
void TComFlowControl::setTxContinueOnXoff(bool value) {
    Set(m_txContinueOnXoff, value);
}
void TComFlowControl::setXonChar(uint8_t value) {
    Set(m_xonChar, value);
}
void TComFlowControl::setXoffChar(uint8_t value) {
    Set(m_xoffChar, value);
}

void TComFlowControl::Changed() {
    if (m_port != nullptr) {
        m_port->LineSettingsChanged();
    }
}
