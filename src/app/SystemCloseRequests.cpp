#include "app/SystemCloseRequests.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <iterator>

namespace {

// A signal handler may only do async-signal-safe work, so it writes one byte into a socket
// that the event loop watches. The descriptors must be reachable from the handler, hence the
// file-level variables; they are set once, before the handlers are installed.
int g_signalSockets[2] = {-1, -1};

void WriteSignalByte(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalSockets[0], &byte, 1);
}

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

// SIGHUP (the terminal went away) and SIGINT (Ctrl+C at the terminal) reach the program from
// its session, not addressed to it. A parent that ignores them, as nohup does with SIGHUP and a
// shell without job control with SIGINT for a background job, asks for the program to outlive
// the terminal; catching them would turn a logout into a close. SIGTERM is addressed to the
// program (kill, a service manager's stop) and is always a request.
bool KeepsInheritedIgnore(int signalNumber) {
    return signalNumber == SIGHUP || signalNumber == SIGINT;
}

bool IgnoredByParent(int signalNumber) {
    struct sigaction current = {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Which close signals the constructor caught, so that the destructor hands back only those.
bool g_caught[std::size(kCloseSignals)] = {};

}  // namespace

SystemCloseRequests::SystemCloseRequests() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0) {
        return;
    }
    ::fcntl(g_signalSockets[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalSockets[1], F_SETFL, O_NONBLOCK);

    struct sigaction action = {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kCloseSignals); ++i) {
        const int signalNumber = kCloseSignals[i];
        if (KeepsInheritedIgnore(signalNumber) && IgnoredByParent(signalNumber)) {
            continue;
        }
        g_caught[i] = ::sigaction(signalNumber, &action, nullptr) == 0;
    }
}

SystemCloseRequests::~SystemCloseRequests() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (size_t i = 0; i < std::size(kCloseSignals); ++i) {
        if (g_caught[i]) {
            ::sigaction(kCloseSignals[i], &action, nullptr);
            g_caught[i] = false;
        }
    }
    delete m_notifier;
    for (int& socket : g_signalSockets) {
        if (socket >= 0) {
            ::close(socket);
            socket = -1;
        }
    }
}

void SystemCloseRequests::Listen(std::function<void()> onCloseRequested) {
    m_onCloseRequested = std::move(onCloseRequested);
    if (g_signalSockets[1] < 0 || !m_notifier.isNull()) {
        return;
    }
    // A byte written before now is still in the socket, so the notifier sees it at once.
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read,
                                     QCoreApplication::instance());
    connect(m_notifier, &QSocketNotifier::activated, this, &SystemCloseRequests::Received);
}

void SystemCloseRequests::Received() {
    char bytes[16];
    while (::read(g_signalSockets[1], bytes, sizeof bytes) == sizeof bytes) {
    }
    if (m_onCloseRequested) {
        m_onCloseRequested();
    }
}

#else

#include <windows.h>
#include <QAbstractNativeEventFilter>

namespace {

// Windows asks a program to end by closing its windows (WM_CLOSE), which the main window
// handles itself. At the end of the session (log off, shut down) it first asks each window
// whether the program may end (WM_QUERYENDSESSION), and then ends it without closing them:
// that question is the request.
class SessionEndFilter final : public QObject, public QAbstractNativeEventFilter {
public:
    SessionEndFilter(std::function<void()> onEnd, QObject* parent)
        : QObject(parent), m_onEnd(std::move(onEnd)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "windows_generic_MSG" && !m_asked &&
            static_cast<const MSG*>(message)->message == WM_QUERYENDSESSION) {
            m_asked = true;  // each top-level window is asked; one request is enough
            m_onEnd();
        }
        return false;
    }

private:
    std::function<void()> m_onEnd;
    bool m_asked = false;
};

}  // namespace

SystemCloseRequests::SystemCloseRequests() = default;
SystemCloseRequests::~SystemCloseRequests() = default;
void SystemCloseRequests::Listen(std::function<void()> onCloseRequested) {
    m_onCloseRequested = std::move(onCloseRequested);
    auto* filter = new SessionEndFilter([this] { Received(); }, this);
    QCoreApplication::instance()->installNativeEventFilter(filter);
}
void SystemCloseRequests::Received() {
    if (m_onCloseRequested) {
        m_onCloseRequested();
    }
}

#endif
