#pragma once

#include "serial/ComPortTypes.h"

#include <cstdint>

class ComPortSettingsListener;

// Handshaking settings of a port. The preset FlowControl is computed from OutCTSFlow,
// ControlRTS, XonXoffIn and XonXoffOut; setting it rewrites those four and always applies the
// line settings again, even when nothing changed.
class TComFlowControl {
public:
    explicit TComFlowControl(ComPortSettingsListener* port = nullptr) : m_port(port) {}
    TComFlowControl(const TComFlowControl&) = delete;
    TComFlowControl& operator=(const TComFlowControl&) = delete;

    // Copies every field, then applies the line settings once.
    void Assign(const TComFlowControl& other);

    TFlowControl FlowControl() const;
    void setFlowControl(TFlowControl preset);

    bool OutCTSFlow() const { return m_outCTSFlow; }
    void setOutCTSFlow(bool value);
    bool OutDSRFlow() const { return m_outDSRFlow; }
    void setOutDSRFlow(bool value);
    TDTRFlowControl ControlDTR() const { return m_controlDTR; }
    void setControlDTR(TDTRFlowControl value);
    TRTSFlowControl ControlRTS() const { return m_controlRTS; }
    void setControlRTS(TRTSFlowControl value);
    bool XonXoffOut() const { return m_xonXoffOut; }
    void setXonXoffOut(bool value);
    bool XonXoffIn() const { return m_xonXoffIn; }
    void setXonXoffIn(bool value);
    bool DSRSensitivity() const { return m_dsrSensitivity; }
    void setDSRSensitivity(bool value);
    bool TxContinueOnXoff() const { return m_txContinueOnXoff; }
    void setTxContinueOnXoff(bool value);
    uint8_t XonChar() const { return m_xonChar; }
    void setXonChar(uint8_t value);
    uint8_t XoffChar() const { return m_xoffChar; }
    void setXoffChar(uint8_t value);

private:
    template <typename T>
    void Set(T& field, T value) {
        if (field == value) {
            return;
        }
        field = value;
        Changed();
    }
    void Changed();

    ComPortSettingsListener* m_port;  // the port it belongs to, if any
    bool m_outCTSFlow = false;
    bool m_outDSRFlow = false;
    TDTRFlowControl m_controlDTR = TDTRFlowControl::dtrDisable;
    TRTSFlowControl m_controlRTS = TRTSFlowControl::rtsDisable;
    bool m_xonXoffOut = false;
    bool m_xonXoffIn = false;
    bool m_dsrSensitivity = false;
    bool m_txContinueOnXoff = false;
    uint8_t m_xonChar = 17;
    uint8_t m_xoffChar = 19;
};
