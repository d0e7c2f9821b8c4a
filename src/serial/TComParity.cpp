/*
 * Holds parity settings and forwards each real change, and every Assign, to the owning port as
 * LineSettingsChanged.
 */
#include "serial/TComParity.h"

#include "serial/ComPortSettingsListener.h"

// All four fields are written before the single notification, so the port never applies a
// half-copied mix.
void TComParity::Assign(const TComParity& other) {
    m_bits = other.m_bits;
    m_check = other.m_check;
    m_replace = other.m_replace;
    m_replaceChar = other.m_replaceChar;
    Changed();
}

void TComParity::setBits(TParityBits value) {
    Set(m_bits, value);
}
void TComParity::setCheck(bool value) {
    Set(m_check, value);
}
void TComParity::setReplace(bool value) {
    Set(m_replace, value);
}
void TComParity::setReplaceChar(uint8_t value) {
    Set(m_replaceChar, value);
}

void TComParity::Changed() {
    if (m_port != nullptr) {
        m_port->LineSettingsChanged();
    }
}
