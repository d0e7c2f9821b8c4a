#include "serial/TComPort.h"

#include <algorithm>

TComPort::TComPort(QObject* parent) : QObject(parent) {}

TComPort::~TComPort() {
    Q_EMIT aboutToBeDestroyed();
}

void TComPort::AttachLink(TComLink* link) {
    if (link == nullptr || std::find(m_links.begin(), m_links.end(), link) != m_links.end()) {
        ReportError(ComPortError::LinkRegistrationFailed);
        return;
    }
    m_links.push_back(link);
    UpdateHasReceiveLink();
}

void TComPort::DetachLink(TComLink* link) {
    const auto found = std::find(m_links.begin(), m_links.end(), link);
    if (found == m_links.end()) {
        ReportError(ComPortError::LinkRegistrationFailed);
        return;
    }
    m_links.erase(found);
    UpdateHasReceiveLink();
}

void TComPort::UpdateHasReceiveLink() {
    m_hasReceiveLink = std::any_of(m_links.begin(), m_links.end(),
                                   [](const TComLink* link) { return bool(link->OnRxBuf); });
}

void TComPort::ReportError(ComPortError error, int64_t osCode, const QString& osMessage) {
    if (OnException) {
        OnException(error, ComPortErrorText(error), osCode, osMessage);
    }
}
