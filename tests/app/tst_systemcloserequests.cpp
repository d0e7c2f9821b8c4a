// The system's requests to end the program, caught from before the application object exists.
#include "app/SystemCloseRequests.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kChildArgument[] = "--close-requests-child";

// The child: what main does, up to the event loop. It says when it listens and when a request
// reached it, and a request ends it with status 0, as the program's close does.
int RunChild(int argc, char** argv) {
    SystemCloseRequests requests;
    QCoreApplication app(argc, argv);
    requests.Listen([] {
        std::fputs("close requested\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    std::fputs("listening\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The signals a process ignores or catches, from the kernel's own account of it.
bool SignalInMask(qint64 pid, const QByteArray& field, int signalNumber) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            const quint64 mask = line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
            return (mask >> (signalNumber - 1)) & 1U;
        }
    }
    return false;
}

}  // namespace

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

    // A parent that ignores SIGHUP (nohup) or SIGINT (a background job of a shell without job
    // control) asks for the program to outlive the terminal: the signal stays ignored. SIGTERM
    // is always a request, so a service manager can stop the program however it was started.
    void ignoredByTheParent_data() {
        QTest::addColumn<int>("ignoredByParent");
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("survives");
        QTest::newRow("SIGHUP ignored, as under nohup") << SIGHUP << SIGHUP << true;
        QTest::newRow("SIGINT ignored, as in a background job") << SIGINT << SIGINT << true;
        QTest::newRow("SIGHUP ignored, SIGINT still asks") << SIGHUP << SIGINT << false;
        QTest::newRow("SIGHUP not ignored") << 0 << SIGHUP << false;
        QTest::newRow("SIGINT not ignored") << 0 << SIGINT << false;
        QTest::newRow("SIGTERM ignored still asks") << SIGTERM << SIGTERM << false;
    }

    void ignoredByTheParent() {
        QFETCH(int, ignoredByParent);
        QFETCH(int, sent);
        QFETCH(bool, survives);

        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString::fromLatin1(kChildArgument)});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs in the child between fork and exec, as a shell does before it starts a command;
        // an ignored signal stays ignored across exec.
        child.setChildProcessModifier([ignoredByParent] {
            if (ignoredByParent != 0) {
                ::signal(ignoredByParent, SIG_IGN);
            }
        });
        child.start();
        QVERIFY(child.waitForStarted());
        QByteArray output;
        while (!output.contains("listening\n")) {
            QVERIFY2(child.waitForReadyRead(30000), output.constData());
            output += child.readAllStandardOutput();
        }
        const qint64 pid = child.processId();

        QCOMPARE(SignalInMask(pid, "SigIgn", sent), survives);
        QCOMPARE(SignalInMask(pid, "SigCgt", sent), !survives);
        QCOMPARE(::kill(pid_t(pid), sent), 0);
        if (survives) {
            // Were the signal caught, the child would have ended at once.
            QVERIFY(!child.waitForFinished(500));
            QCOMPARE(child.state(), QProcess::Running);
            QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        }
        QVERIFY(child.waitForFinished(30000));
        output += child.readAllStandardOutput();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(output, QByteArray("listening\nclose requested\n"));
    }

private:
    SystemCloseRequests& m_requests;
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) {
        return RunChild(argc, argv);
    }
    // Each signal starts as a terminal leaves it, so that a run under nohup tests the same.
    for (const int signalNumber : {SIGHUP, SIGINT, SIGTERM}) {
        ::signal(signalNumber, SIG_DFL);
    }
    SystemCloseRequests requests;
    ::raise(SIGTERM);  // start-up: no application object, no event loop yet
    QCoreApplication app(argc, argv);
    TestSystemCloseRequests test(requests);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_systemcloserequests.moc"
