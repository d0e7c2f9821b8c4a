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
    auto* notifier = new QSocketNotifier(g_signalSockets[1], QSocketNotifier::Read,
                                         QCoreApplication::instance());
    connect(notifier, &QSocketNotifier::activated, this, &SystemCloseRequests::Received);
    m_notifier = notifier;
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
#include <QWinEventNotifier>

namespace {

// The console's control handler runs on a thread the system starts for each event, so it only
// sets an event object that the event loop watches; a request made before the loop runs stays
// set until then. The handles must be reachable from the handler, hence the file-level
// variables; they are made once, before the handler is installed, and live as long as the
// process, since a handler may still be running while the program ends.
HANDLE g_requested = nullptr;  // manual reset: set by the handler, cleared by the event loop
HANDLE g_finished = nullptr;   // set once the program has done its closing work

// A closed console, a log off or a shut down ends the process as soon as the handler returns,
// and Windows does not wait long for it either: the handler holds the process at most this
// long for the program to close (and save) on its user-interface thread.
constexpr DWORD kFinishWaitMSecs = 10000;

BOOL WINAPI ConsoleControl(DWORD event) {
    ::SetEvent(g_requested);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        ::WaitForSingleObject(g_finished, kFinishWaitMSecs);
    }
    return TRUE;  // handled: Ctrl+C and Ctrl+Break end the program by its own close
}

// At the end of the session (log off, shut down) Windows asks every top-level window whether
// the program may end (WM_QUERYENDSESSION) and then ends it without closing its windows: that
// question is the request. A program that loads the system's window library, as every Qt
// program does, is asked this way even when it runs in a console, instead of through the
// console's handler; a program without windows of its own (headless, the test runners) gets
// the question through this hidden window, which the event loop's message pump serves. The
// request is handled before the answer, so everything is saved when the session ends.
class SessionEndWindow final : public QObject {
public:
    SessionEndWindow(std::function<void()> onEnd, QObject* parent)
        : QObject(parent), m_onEnd(std::move(onEnd)) {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kClassName;
        ::RegisterClassW(&windowClass);  // refused harmlessly when the class exists already
        m_window = ::CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                     nullptr, instance, nullptr);
        if (m_window != nullptr) {
            ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
    }

    ~SessionEndWindow() override {
        if (m_window != nullptr) {
            ::DestroyWindow(m_window);
        }
    }

    SessionEndWindow(const SessionEndWindow&) = delete;
    SessionEndWindow& operator=(const SessionEndWindow&) = delete;

private:
    static constexpr wchar_t kClassName[] = L"TallycordSessionEnd";

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self =
            reinterpret_cast<SessionEndWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr && message == WM_QUERYENDSESSION) {
            if (!self->m_ending) {
                self->m_ending = true;  // one request for one end of the session
                self->m_onEnd();
            }
            return TRUE;
        }
        if (self != nullptr && message == WM_ENDSESSION && wParam == FALSE) {
            self->m_ending = false;  // another program refused: the session goes on
        }
        if (message == WM_CLOSE) {
            return 0;  // taskkill asks every window to close; this one stays for the session
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    std::function<void()> m_onEnd;
    HWND m_window = nullptr;
    bool m_ending = false;
};

}  // namespace

SystemCloseRequests::SystemCloseRequests() {
    g_requested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_requested == nullptr || g_finished == nullptr) {
        return;
    }
    // A console program started with Ctrl+C turned off (in a process group of its own, or
    // after its parent turned it off) keeps it off: the system then hands this handler only
    // Ctrl+Break and the console's end.
    ::SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

// Made first in main, this ends last: the program's closing work is done.
SystemCloseRequests::~SystemCloseRequests() {
    delete m_notifier;
    if (g_finished != nullptr) {
        ::SetEvent(g_finished);
        ::SetConsoleCtrlHandler(ConsoleControl, FALSE);
    }
}

void SystemCloseRequests::Listen(std::function<void()> onCloseRequested) {
    m_onCloseRequested = std::move(onCloseRequested);
    if (g_requested == nullptr || !m_notifier.isNull()) {
        return;
    }
    // A request made before now left the event set, so the notifier sees it at once.
    auto* notifier = new QWinEventNotifier(g_requested, QCoreApplication::instance());
    connect(notifier, &QWinEventNotifier::activated, this, [this] {
        ::ResetEvent(g_requested);
        Received();
    });
    m_notifier = notifier;
    new SessionEndWindow([this] { Received(); }, notifier);
}

void SystemCloseRequests::Received() {
    if (m_onCloseRequested) {
        m_onCloseRequested();
    }
}

#endif
