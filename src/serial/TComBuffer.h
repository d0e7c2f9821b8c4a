#pragma once

#include <cstdint>

class ComPortSettingsListener;

// Device queue sizes in bytes. A positive odd size is kept as the even number below it.
class TComBuffer {
public:
    explicit TComBuffer(ComPortSettingsListener* port = nullptr) : m_port(port) {}
    TComBuffer(const TComBuffer&) = delete;
    TComBuffer& operator=(const TComBuffer&) = delete;

    // Copies both sizes, then applies the queue sizes once.
    void Assign(const TComBuffer& other);

    int32_t InputSize() const { return m_inputSize; }
    void setInputSize(int32_t value);
    int32_t OutputSize() const { return m_outputSize; }
    void setOutputSize(int32_t value);

private:
    void Set(int32_t& field, int32_t value);
    void Changed();

    ComPortSettingsListener* m_port;  // the port it belongs to, if any
    int32_t m_inputSize = 1024;
    int32_t m_outputSize = 1024;
};
