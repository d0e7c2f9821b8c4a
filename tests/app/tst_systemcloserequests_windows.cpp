// The system's requests to end the program on Windows: Ctrl+C in the program's console, caught
// from before the application object exists, and the end of the session asked of a program
// that has no window of its own.
#include "app/SystemCloseRequests.h"

#include <windows.h>
#include <QCoreApplication>
#include <QtTest>

namespace {

// The program's own console, in which Ctrl+C reaches every program attached to it: this one.
// (Under Wine a program started from a shell without a terminal has none.)
bool OwnConsole() {
    ::FreeConsole();
    return ::AllocConsole() != 0;
}

bool PressCtrlC() {
    return ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
}

bool g_ownConsole = false;

}  // namespace

class TestSystemCloseRequestsWindows : public QObject {
    Q_OBJECT

public:
    explicit TestSystemCloseRequestsWindows(SystemCloseRequests& requests) : m_requests(requests) {}

private slots:
    // The Ctrl+C that main pressed before the application existed did not end the process; it
    // is handed over once someone listens, and so is every later one.
    void ctrlCReachesTheEventLoop() {
        QVERIFY(g_ownConsole);
        m_requests.Listen([this] { ++m_calls; });
        QTRY_COMPARE(m_calls, 1);
        for (const int expected : {2, 3}) {
            QVERIFY(PressCtrlC());
            QTRY_COMPARE(m_calls, expected);
        }
    }

    // Asked whether the session may end, the program has its request handled before it
    // answers: it is ended soon after without another word. Every window is asked; one
    // request is enough, unless the end was called off.
    void endOfTheSessionAsksOnce() {
        m_requests.Listen([this] { ++m_calls; });
        const HWND window = ::FindWindowW(L"TallycordSessionEnd", nullptr);
        QVERIFY(window != nullptr);
        const int before = m_calls;
        QCOMPARE(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
        QCOMPARE(m_calls, before + 1);
        QCOMPARE(::SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), LRESULT(TRUE));
        QCOMPARE(m_calls, before + 1);
        ::SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // called off
        ::SendMessageW(window, WM_QUERYENDSESSION, 0, 0);
        QCOMPARE(m_calls, before + 2);
    }

private:
    SystemCloseRequests& m_requests;
    int m_calls = 0;
};

int main(int argc, char** argv) {
    SystemCloseRequests requests;
    g_ownConsole = OwnConsole() && PressCtrlC();  // start-up: no application object yet
    QCoreApplication app(argc, argv);
    TestSystemCloseRequestsWindows test(requests);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemcloserequests_windows.moc"
