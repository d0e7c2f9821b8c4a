// The core where things go wrong in the field: a mail server that drops the connection once it
// has the alert, a close that fails during the watchdog's re-open, and a port name typed while
// connected that leads to no device, or to one that another program holds. Real ptys (socat)
// and a scripted SMTP peer.
#include "ScriptedSmtpPeer.h"
#include "SilentFrontEnd.h"
#include "SocatPair.h"
#include "TestFiles.h"
#include "app/TallycordCore.h"
#include "base/Exception.h"
#include "settings/MainWindowOptionValues.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int kWait = 20000;

// The main window reduced to what the core shows, and the log a window-less front end keeps of
// the debug window's notices.
class FieldWindow final : public MainWindowOptionValues,
                          public SilentFrontEnd,
                          public DebugWindowView {
public:
    void ShowConnectionState(ConnectionState shown) override { state = shown; }
    void ShowEmailStatus(const QString& text) override { label4 << text; }
    void ShowMessage(const QString& text) override { boxes << text; }
    void ShowError(const QString& message) override { boxes << message; }
    void AppendText(const QString& text, bool) override { memo += text; }
    void ClearText() override { memo.clear(); }
    void LogNotice(const QString& text, LogPriority priority) override {
        log << QStringLiteral("<%1>%2").arg(int(priority)).arg(text);
    }

    ConnectionState state = ConnectionState::Disconnected;
    QStringList label4;
    QStringList boxes;
    QString memo;
    QStringList log;
};

}  // namespace

class TestCoreField : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_pair = std::make_unique<SocatPair>(m_dir->path(), QStringLiteral("cable"));
        QVERIFY(m_pair->Start());
        m_peer = std::make_unique<ScriptedSmtpPeer>();
        QVERIFY(m_peer->Port() != 0);
        m_settings = SettingsModel{};
        m_window = std::make_unique<FieldWindow>();
    }
    void cleanup() {
        m_logic.reset();
        m_window.reset();
        m_peer.reset();
        m_pair.reset();
        m_dir.reset();
    }

    // The server takes the alert and then resets the connection, so "QUIT" cannot be written:
    // the alert counts as sent, the status clears, the failure is a notice and no error box, and
    // when packets come again the recovery email still goes out.
    void alertAcceptedBeforeTheServerDropsTheConnection() {
        m_peer->Replies["."] = "250 2.0.0 OK queued\r\n" + ScriptedSmtpPeer::kReset;
        QVERIFY(StartCore("Retry=0\r\nSendMail=1\r\n"));
        m_logic->Timer1().SetInterval(200);

        QTRY_VERIFY_WITH_TIMEOUT(m_settings.EmailSent, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!m_logic->Notifier().IsSending(), kWait);
        QCOMPARE(m_window->label4, (QStringList{"Sending email...", ""}));
        QCOMPARE(m_window->boxes, QStringList());
        const QString notice = QStringLiteral(
            "Email sent; the connection failed as it was closed: Socket Error # 10054\r\n"
            "Connection reset by peer.");
        QCOMPARE(m_window->log, QStringList{"<4>" + notice});
        m_logic->DebugWindow().Flush();
        QVERIFY2(m_window->memo.contains(QString(notice).replace("\r\n", "\n")),
                 qPrintable(m_window->memo));

        m_peer->Replies["."] = "250 2.0.0 OK queued\r\n";
        QVERIFY(m_pair->Write("START1,21.5END"));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->MessageLines.contains("Tallycord recovered."), kWait);
        QVERIFY2(m_peer->MessageLines.contains("Subject: Tallycord - COM Error. - restored"),
                 m_peer->MessageLines.join('\n').constData());
    }

    // A close that fails during the watchdog's re-open is said in the debug window and, as an
    // error, in the log of a front end without one.
    void failedCloseIsANotice() {
        QVERIFY(StartCore("Retry=1\r\nSendMail=0\r\n"));
        m_logic->ComPort().OnBeforeClose = [] { throw Exception(QStringLiteral("stuck")); };
        m_logic->Timer1().SetInterval(200);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->log.isEmpty(), kWait);
        m_logic->Timer1().SetEnabled(false);
        m_logic->ComPort().OnBeforeClose = nullptr;
        m_logic->DebugWindow().Flush();
        QCOMPARE(m_window->log.first(), QStringLiteral("<3>COM Port error."));
        QCOMPARE(m_window->log.count(QStringLiteral("<3>COM Port error.")), m_window->log.size());
        QCOMPARE(m_window->memo.count(QStringLiteral(" COM Port error.")), m_window->log.size());
    }

    // A name typed in the setup dialog while connected is opened as Connect opens it: a path
    // that is not there is missing and waited for, a device that another program holds is
    // refused with the reason, and the device is taken once it is free.
    void portTypedWhileConnectedIsOpenedAsConnectOpensIt() {
        QVERIFY(StartCore("Retry=0\r\nSendMail=0\r\n"));
        QCOMPARE(m_window->state, ConnectionState::Opened);
        SocatPair other(m_dir->path(), QStringLiteral("other"));

        m_logic->ComPort().setPort(other.DevicePath());
        QVERIFY(m_logic->ComPort().Connected());
        QCOMPARE(m_window->state, ConnectionState::Waiting);
        m_logic->DebugWindow().Flush();
        QVERIFY2(m_window->memo.endsWith("- Device missing: " + other.DevicePath()),
                 qPrintable(m_window->memo));

        QVERIFY(other.Start());
        const int held = ::open(QFile::encodeName(other.DevicePath()).constData(), O_RDWR);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        const QString refused = "- Cannot open " + other.DevicePath() +
                                ": Resource temporarily unavailable (another program holds the "
                                "device)";
        QTRY_VERIFY_WITH_TIMEOUT(m_window->memo.endsWith(refused), kWait);
        QTest::qWait(2500);  // tried again meanwhile, and not said again
        QCOMPARE(m_window->memo.count("- Cannot open "), 1);

        ::close(held);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->memo.endsWith("- Device back: " + other.DevicePath()),
                                 kWait);
        QCOMPARE(m_window->state, ConnectionState::Opened);
        QVERIFY(m_logic->ComPort().HasDevice());
        QCOMPARE(m_window->boxes, QStringList());
    }

private:
    bool StartCore(const QByteArray& mail) {
        const QString executable = m_dir->filePath(QStringLiteral("tallycord"));
        const QByteArray ini =
            "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
            "\r\nRaw=0\r\nDebug=1\r\nWriteFile=0\r\n[Mail]\r\nPackets=1\r\nSeconds=0\r\n" + mail +
            "Server=127.0.0.1\r\nEmailPort=" + QByteArray::number(m_peer->Port()) +
            "\r\nTo=ops@example.com\r\nFrom=tallycord@example.com\r\n";
        if (!WriteFile(executable + QStringLiteral(".ini"), ini)) {
            return false;
        }
        m_logic = std::make_unique<TallycordCore>(m_settings, *m_window, *m_window, *m_window,
                                                  m_clock, executable);
        m_logic->UseNoCredentialStore();
        m_logic->SetPause([](int, std::function<void()> then) { then(); });
        if (!m_logic->LoadSettings()) {
            return false;
        }
        m_logic->ToggleConnection();
        return m_logic->ComPort().HasDevice();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SocatPair> m_pair;
    std::unique_ptr<ScriptedSmtpPeer> m_peer;
    SystemClock m_clock;
    SettingsModel m_settings;
    std::unique_ptr<FieldWindow> m_window;
    std::unique_ptr<TallycordCore> m_logic;
};

QTEST_GUILESS_MAIN(TestCoreField)
#include "tst_core_field.moc"
