/*
 * Stores the two queue sizes and reports each real change, and every Assign, to the owning port
 * through QueueSizesChanged.
 */
#include "serial/TComBuffer.h"

#include "serial/ComPortSettingsListener.h"

void TComBuffer::Assign(const TComBuffer& other) {
    m_inputSize = other.m_inputSize;
    m_outputSize = other.m_outputSize;
    Changed();
}

void TComBuffer::setInputSize(int32_t value) {
    Set(m_inputSize, value);
}
void TComBuffer::setOutputSize(int32_t value) {
    Set(m_outputSize, value);
}

void TComBuffer::Set(int32_t& field, int32_t value) {
    // Odd positive values drop by one, so 1025 becomes 1024 and 1 becomes 0; zero and negative
    // values pass unchanged.
    if (value > 0 && value % 2 == 1) {
        --value;
    }
    if (field == value) {
        return;
    }
    field = value;
    Changed();
}

void TComBuffer::Changed() {
    if (m_port != nullptr) {
        m_port->QueueSizesChanged();
    }
}
