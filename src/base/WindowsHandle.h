#pragma once

#include <windows.h>
#include <utility>

// A Windows handle closed by its owner. The system says "none made" with nullptr for some kinds
// of handle and INVALID_HANDLE_VALUE for others; neither is closed.
class WindowsHandle {
public:
    explicit WindowsHandle(HANDLE made) : m_value(made) {}
    ~WindowsHandle() { Close(); }
    WindowsHandle(const WindowsHandle&) = delete;
    WindowsHandle& operator=(const WindowsHandle&) = delete;

    bool IsValid() const { return m_value != nullptr && m_value != INVALID_HANDLE_VALUE; }
    operator HANDLE() const { return m_value; }  // NOLINT: stands for the handle in system calls

    // Some file systems report a failed write only here; GetLastError says why.
    bool Close() {
        if (!IsValid()) {
            return true;
        }
        return CloseHandle(std::exchange(m_value, INVALID_HANDLE_VALUE)) != FALSE;
    }

private:
    HANDLE m_value;
};
