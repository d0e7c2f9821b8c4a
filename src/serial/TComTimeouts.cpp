/*
 * Holds a port's device timeouts and reports each change to the listener it was made with. Each
 * setter goes through Set, which ignores an unchanged value. Otherwise Set stores the value and
 * calls Changed, which forwards only when there is a listener.
 */
#include "serial/TComTimeouts.h"

#include "serial/ComPortSettingsListener.h"

void TComTimeouts::Assign(const TComTimeouts& other) {
    m_readInterval = other.m_readInterval;
    m_readTotalMultiplier = other.m_readTotalMultiplier;
    m_readTotalConstant = other.m_readTotalConstant;
    m_writeTotalMultiplier = other.m_writeTotalMultiplier;
    m_writeTotalConstant = other.m_writeTotalConstant;
    // Reports even when every field already matched.
    Changed();
}

void TComTimeouts::setReadInterval(int32_t value) {
    Set(m_readInterval, value);
}
void TComTimeouts::setReadTotalMultiplier(int32_t value) {
    Set(m_readTotalMultiplier, value);
}
void TComTimeouts::setReadTotalConstant(int32_t value) {
    Set(m_readTotalConstant, value);
}
void TComTimeouts::setWriteTotalMultiplier(int32_t value) {
    Set(m_writeTotalMultiplier, value);
}
void TComTimeouts::setWriteTotalConstant(int32_t value) {
    Set(m_writeTotalConstant, value);
}

// An equal value returns early, so setting it again does not reapply the timeouts.
void TComTimeouts::Set(int32_t& field, int32_t value) {
    if (field == value) {
        return;
    }
    field = value;
    Changed();
}

void TComTimeouts::Changed() {
    if (m_port != nullptr) {
        m_port->TimeoutsChanged();
    }
}
