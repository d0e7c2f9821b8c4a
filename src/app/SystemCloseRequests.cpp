#include "app/SystemCloseRequests.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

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
    for (const int signalNumber : kCloseSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

SystemCloseRequests::~SystemCloseRequests() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int signalNumber : kCloseSignals) {
        ::sigaction(signalNumber, &action, nullptr);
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

SystemCloseRequests::SystemCloseRequests() = default;
SystemCloseRequests::~SystemCloseRequests() = default;
void SystemCloseRequests::Listen(std::function<void()> onCloseRequested) {
    m_onCloseRequested = std::move(onCloseRequested);
}
void SystemCloseRequests::Received() {}

#endif
