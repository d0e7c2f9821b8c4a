#pragma once

#include <cstdint>

class ComPortSettingsListener;

// Device timeouts in milliseconds. The device takes each as an unsigned 32-bit value, so -1 is
// the largest one; the defaults make a read return at once with what has already arrived.
class TComTimeouts {
public:
    explicit TComTimeouts(ComPortSettingsListener* port = nullptr) : m_port(port) {}
    TComTimeouts(const TComTimeouts&) = delete;
    TComTimeouts& operator=(const TComTimeouts&) = delete;

    // Copies every field, then applies the timeouts once.
    void Assign(const TComTimeouts& other);

    int32_t ReadInterval() const { return m_readInterval; }
    void setReadInterval(int32_t value);
    int32_t ReadTotalMultiplier() const { return m_readTotalMultiplier; }
    void setReadTotalMultiplier(int32_t value);
    int32_t ReadTotalConstant() const { return m_readTotalConstant; }
    void setReadTotalConstant(int32_t value);
    int32_t WriteTotalMultiplier() const { return m_writeTotalMultiplier; }
    void setWriteTotalMultiplier(int32_t value);
    int32_t WriteTotalConstant() const { return m_writeTotalConstant; }
    void setWriteTotalConstant(int32_t value);

private:
    void Set(int32_t& field, int32_t value);
    void Changed();

    ComPortSettingsListener* m_port;  // the port it belongs to, if any
    int32_t m_readInterval = -1;
    int32_t m_readTotalMultiplier = 0;
    int32_t m_readTotalConstant = 0;
    int32_t m_writeTotalMultiplier = 100;
    int32_t m_writeTotalConstant = 1000;
};
