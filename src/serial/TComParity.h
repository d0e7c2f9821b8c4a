#pragma once

#include "serial/ComPortTypes.h"

#include <cstdint>

class ComPortSettingsListener;

// Parity settings of a port. A change reaches the device through the owning port (line
// settings applied again while connected); an object without a port only holds values.
class TComParity {
public:
    explicit TComParity(ComPortSettingsListener* port = nullptr) : m_port(port) {}
    TComParity(const TComParity&) = delete;
    TComParity& operator=(const TComParity&) = delete;

    // Copies every field, then applies the line settings once.
    void Assign(const TComParity& other);

    TParityBits Bits() const { return m_bits; }
    void setBits(TParityBits value);
    // The device checks the parity of received bytes.
    bool Check() const { return m_check; }
    void setCheck(bool value);
    // Together with Check: a byte received with a parity error is replaced by ReplaceChar.
    bool Replace() const { return m_replace; }
    void setReplace(bool value);
    uint8_t ReplaceChar() const { return m_replaceChar; }
    void setReplaceChar(uint8_t value);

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
    TParityBits m_bits = TParityBits::prNone;
    bool m_check = false;
    bool m_replace = false;
    uint8_t m_replaceChar = 0;
};
