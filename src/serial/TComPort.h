#pragma once

#include "serial/ComPortError.h"
#include "serial/TComLink.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The serial port component: owns one serial device, opens it by name, and hands received
// bytes to the attached links (the framer) or, when none takes them, to OnRxChar.
// Every failure inside the component goes to the error hook OnException only.
class TComPort : public QObject {
    Q_OBJECT

public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;

    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Appends a link to the list; a link already attached reports error 18 and changes nothing.
    void AttachLink(TComLink* link);
    // Removes a link; a link that is not attached reports error 18 and changes nothing.
    void DetachLink(TComLink* link);
    // True while at least one attached link has its receive-buffer callback set.
    bool HasReceiveLink() const { return m_hasReceiveLink; }

    // Error hook: number, its text, the operating system's code (-1 when none) and its text.
    std::function<void(ComPortError error, const QString& comportMessage, int64_t osCode,
                       const QString& osMessage)>
        OnException;

Q_SIGNALS:
    // Emitted first thing in the destructor, while the port is still whole, so that attached
    // components can let go of it (the framer and the lamp set their ComPort to none).
    void aboutToBeDestroyed();

protected:
    void ReportError(ComPortError error, int64_t osCode = -1, const QString& osMessage = {});

    // Calls the given callback of every attached link that has it set, in attach order.
    template <typename Callback, typename... Args>
    void NotifyLinks(Callback TComLink::*callback, const Args&... args) {
        const std::vector<TComLink*> links = m_links;  // a callback may attach or detach
        for (TComLink* link : links) {
            if (link->*callback) {
                (link->*callback)(args...);
            }
        }
    }

    const std::vector<TComLink*>& Links() const { return m_links; }

private:
    void UpdateHasReceiveLink();

    std::vector<TComLink*> m_links;  // not owned
    bool m_hasReceiveLink = false;
};
