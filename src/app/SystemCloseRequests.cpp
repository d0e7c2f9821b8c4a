#include "app/SystemCloseRequests.h"

#include <QSocketNotifier>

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

}  // namespace

SystemCloseRequests::SystemCloseRequests(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalSockets) != 0) {
        return;
    }
    ::fcntl(g_signalSockets[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_signalSockets[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SystemCloseRequests::Received);

    struct sigaction action = {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signalNumber, &action, nullptr);
    }
}

SystemCloseRequests::~SystemCloseRequests() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    for (int& socket : g_signalSockets) {
        if (socket >= 0) {
            ::close(socket);
            socket = -1;
        }
    }
}

void SystemCloseRequests::Received() {
    char bytes[16];
    while (::read(g_signalSockets[1], bytes, sizeof bytes) == sizeof bytes) {
    }
    if (OnCloseRequested) {
        OnCloseRequested();
    }
}

#else

SystemCloseRequests::SystemCloseRequests(QObject* parent) : QObject(parent) {}
SystemCloseRequests::~SystemCloseRequests() = default;
void SystemCloseRequests::Received() {}

#endif
