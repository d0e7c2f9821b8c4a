// The system's requests to end the program, caught from before the application object exists.
#include "app/SystemCloseRequests.h"

#include <QCoreApplication>
#include <QtTest>
#include <csignal>

class TestSystemCloseRequests : public QObject {
    Q_OBJECT

public:
    explicit TestSystemCloseRequests(SystemCloseRequests& requests) : m_requests(requests) {}

private slots:
    // The SIGTERM that main raised before the application existed did not end the process;
    // it is handed over once someone listens, and so is every later request.
    void requestsReachTheEventLoop() {
        int calls = 0;
        m_requests.Listen([&calls] { ++calls; });
        QTRY_COMPARE(calls, 1);
        for (const int signalNumber : {SIGINT, SIGHUP, SIGTERM}) {
            const int before = calls;
            QCOMPARE(::raise(signalNumber), 0);
            QTRY_COMPARE(calls, before + 1);
        }
    }

private:
    SystemCloseRequests& m_requests;
};

int main(int argc, char** argv) {
    SystemCloseRequests requests;
    ::raise(SIGTERM);  // start-up: no application object, no event loop yet
    QCoreApplication app(argc, argv);
    TestSystemCloseRequests test(requests);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemcloserequests.moc"
