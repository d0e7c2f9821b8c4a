/*
 * Drives the main window TForm1 through its controls as a user would, against a scratch folder
 * made fresh for each test. Each test builds the window with MakeForm or with its own
 * SettingsLocation, writing a settings file first where it needs one. It then checks captions,
 * enabled states, the debug window's text, the output file and the settings file written on close.
 * Serial traffic comes from a pseudo-terminal pair started by StartPair; its device path goes into
 * the settings file, so Connect opens it. The SettingsModel and FixedClock members are handed to
 * every form, so tests read and set settings directly. init and cleanup bracket each test and tear
 * down form, pair and folder in that order.
 */
#include "MosquittoBroker.h"
#include "SocatPair.h"
#include "base/ApplicationTitle.h"
#include "base/Exception.h"
#include "gui/GeneralErrorBox.h"
#include "gui/MqttDialog.h"
#include "gui/TComLed.h"
#include "gui/TForm1.h"
#include "gui/TForm2.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsPaths.h"

#include "TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Finds a message box button by its caption, for buttons added with their own text and no standard
// role to look them up by. Returns null when no caption matches, which callers turn into a failed
// check. With two buttons of the same text, the first in the box's order wins.
QAbstractButton* ButtonWithText(const QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Clock whose wall time is one fixed instant, so any stamp taken from it is the same in every run.
class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)).toMSecsSinceEpoch();
    }
    // Monotonic time stays at zero, so anything timed in elapsed milliseconds through this clock
    // sees no time pass.
    int64_t MonotonicMSecs() const override { return 0; }
};

// Captions of the formatted-mode radio button: with the debug window on, it names the window too;
// with it off, the file alone. clickHandlers and creationModeRules check both. The doubled
// ampersand is how Qt shows a literal & in a caption instead of marking a mnemonic.
const QString kWithWindow = QStringLiteral("Write formatted data to file && window");
const QString kFileOnly = QStringLiteral("Write formatted data to file");
// Date/time format the settings model starts with. defaultsAndFirstClose reads it back, and the
// format box shows it first.
const QString kDefaultFormat = QStringLiteral("DD:MMM:YY-HH:mm:ss,");

// Returns the first visible top-level widget of type T, or null. Boxes the form opens are
// top-level windows, so this is how tests reach a box just opened. A hidden instance is skipped,
// which lets a polling check on a null result wait for a box to close.
template <typename T>
T* VisibleWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(window); found && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

// Looks a control up by object name anywhere under parent. If it is missing, the whole run stops
// with qFatal instead of returning null, so a renamed control shows up by its name rather than as
// a crash on a null pointer. When several children share the name, findChild's first match is
// returned.
template <typename T>
T* Child(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no control %s", name);
    }
    return found;
}

}  // namespace

class TestForm1 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests; the variable set here stays in force for the whole process.
    void initTestCase() {
        // Keep the credential store away from any desktop keyring: with no bus to reach it
        // answers at once that it is unavailable.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallycord-test-bus");
    }

    // Runs before each test. A new scratch folder holds that test's settings file, output files
    // and pty links, and the settings model goes back to its defaults, so nothing one test set
    // carries into the next.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The model is reset in place, and every form built later is given this same member.
        m_settings = SettingsModel{};
        // The autostart entry of this scratch folder, never the user's own.
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
    }

    // Runs after each test, a failed one included. First it closes any dialogs and menus the test
    // left open, other than the form itself.
    void cleanup() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window != m_form.get() &&
                (qobject_cast<QDialog*>(window) || qobject_cast<QMenu*>(window))) {
                window->close();
            }
        }
        // Waits until every general error box has closed, so that no box from this test is still
        // counted in the next one's OpenCount checks.
        QTRY_COMPARE(GeneralErrorBox::OpenCount(), 0);
        // Destroyed in this order: the form first, while the pair and folder it was set up with
        // still exist, then the pair, then the folder the pair was given.
        m_form.reset();
        m_pair.reset();
        m_dir.reset();
    }

    // Pins the fixed layout, the caption of every named control, the debug window's font, the
    // three menus and their Ctrl shortcuts.
    void layoutCaptionsAndMenus() {
        TForm1& form = MakeForm();
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Tallycord"));
        // The client area has one exact size, and a minimum equal to the maximum means the window
        // cannot be resized.
        QCOMPARE(form.centralWidget()->size(), QSize(639, 301));
        QCOMPARE(form.minimumSize(), form.maximumSize());

        // Object names paired with captions. They are read through the generic text property, so
        // buttons, labels and check boxes need no cast.
        const std::pair<const char*, const char*> captions[] = {
            {"Label1", "Output file"},
            {"Button1", "Browse..."},
            {"Label2", "Start flag"},
            {"Label3", "End flag"},
            {"btnStart", "Connect"},
            {"Button2", "COM Port"},
            {"Button3", "Watchdog"},
            {"cbAutoStart", "Connect automatically"},
            {"cbMinimize", "Minimize to tray"},
            {"cbStartMinimized", "Start minimized"},
            {"cbRaw", "Write raw rx data to debug window"},
            {"cbWriteFile", "Write formatted data to file && window"},
            {"cbDebug", "Enable debug window"},
            {"cbTime", "Prefix formatted data with time"},
            {"cbOverWrite", "Overwrite previous data"},
            {"Button4", "Format"},
            {"btnMqtt", "MQTT..."},
        };
        // On a mismatch, QVERIFY2 prints the control's name, showing which row failed.
        for (const auto& [name, caption] : captions) {
            QWidget* control = Child<QWidget>(&form, name);
            const QString text = control->property("text").toString();
            QVERIFY2(text == QString::fromLatin1(caption), name);
        }
        // The group box title keeps its trailing blank.
        QCOMPARE(Child<QGroupBox>(&form, "GroupBox1")->title(),
                 QStringLiteral("Formatting flags "));
        QCOMPARE(Child<QLabel>(&form, "Image3")->toolTip(),
                 QStringLiteral("Email notifications: ON"));
        // The email status label starts empty until a status is shown.
        QCOMPARE(Child<QLabel>(&form, "Label4")->text(), QString());
        // The debug window uses a fixed-width family at a size set in pixels, not points.
        const QFont memoFont = Child<QPlainTextEdit>(&form, "memo")->font();
        QCOMPARE(memoFont.family(), QStringLiteral("Courier New"));
        QCOMPARE(memoFont.pixelSize(), 13);

        auto* file = Child<QMenu>(&form, "File1");
        auto* edit = Child<QMenu>(&form, "Edit1");
        auto* help = Child<QMenu>(&form, "Help1");
        // The menu bar holds exactly these three menus in this order, compared by their menu
        // actions.
        QCOMPARE(form.menuBar()->actions(),
                 (QList<QAction*>{file->menuAction(), edit->menuAction(), help->menuAction()}));
        // File holds Save As, a separator and Exit, and Exit carries Ctrl+Q.
        QCOMPARE(file->actions().size(), 3);
        QCOMPARE(file->actions()[0]->text(), QStringLiteral("(Output File) Save As..."));
        QVERIFY(file->actions()[1]->isSeparator());
        QCOMPARE(file->actions()[2]->text(), QStringLiteral("Exit"));
        QCOMPARE(file->actions()[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QCOMPARE(edit->actions().size(), 1);
        QCOMPARE(edit->actions()[0]->text(), QStringLiteral("Clear debug window"));
        QCOMPARE(help->actions().size(), 1);
        QCOMPARE(help->actions()[0]->text(), QStringLiteral("About..."));

        // Ctrl and the title's letter open each menu.
        const std::pair<const char*, QMenu*> titles[] = {
            {"Ctrl+F", file}, {"Ctrl+E", edit}, {"Ctrl+H", help}};
        // Each shortcut is found among the form's QShortcut children by its key; if several match,
        // the last one found is used. Emitting activated runs the same connection a key press
        // would, without needing keyboard focus on the window.
        for (const auto& [keys, menu] : titles) {
            QShortcut* shortcut = nullptr;
            for (QShortcut* candidate : form.findChildren<QShortcut*>()) {
                if (candidate->key() == QKeySequence(QString::fromLatin1(keys))) {
                    shortcut = candidate;
                }
            }
            QVERIFY2(shortcut, keys);
            Q_EMIT shortcut->activated();
            // The check polls until the menu is visible. Closing it afterwards keeps the next
            // shortcut from landing while a menu is open.
            QTRY_VERIFY2(menu->isVisible(), keys);
            menu->close();
        }
    }

    // The MQTT dialog's OK starts the publisher over with what it applied, and the link's state
    // shows beside the email status as it changes.
    void mqttDialogAppliesToTheLinkAndItsStateShows() {
        // A local broker in the scratch folder with a user and password. Prepare must succeed
        // before Start.
        MosquittoBroker broker(m_dir->path());
        QVERIFY(broker.Prepare(QStringLiteral("user"), QStringLiteral("password")));
        QVERIFY(broker.Start());
        TForm1& form = MakeForm();
        form.show();
        auto* state = Child<QLabel>(&form, "lbMqtt");
        // With MQTT off in the fresh settings, the label says so before anything is applied.
        QCOMPARE(state->text(), QStringLiteral("MQTT off"));
        const QLabel* emailStatus = Child<QLabel>(&form, "Label4");
        // Same x and a greater y: the link state sits under the email status.
        QCOMPARE(state->x(), emailStatus->x());
        QVERIFY(state->y() > emailStatus->y());

        QTest::mouseClick(Child<QPushButton>(&form, "btnMqtt"), Qt::LeftButton);
        // The modal dialog is found as the visible MqttDialog among the top-level windows after
        // the click.
        auto* dialog = VisibleWindow<MqttDialog>();
        QVERIFY(dialog);
        QVERIFY(dialog->isModal());
        QTest::mouseClick(Child<QCheckBox>(dialog, "cbMqttEnabled"), Qt::LeftButton);
        Child<QLineEdit>(dialog, "edBroker")->setText(QStringLiteral("127.0.0.1"));
        // OpenPort is the port the broker listens on, so the dialog points the link at it.
        Child<QSpinBox>(dialog, "spPort")->setValue(broker.OpenPort());
        QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton);
        // OK writes the dialog's values into the shared settings model at once.
        QVERIFY(m_settings.MqttEnabled);
        // Connecting takes time, so the label is polled for up to 30 seconds; the expected text
        // carries both host and port.
        QTRY_COMPARE_WITH_TIMEOUT(
            state->text(), QStringLiteral("MQTT connected to 127.0.0.1:%1").arg(broker.OpenPort()),
            30000);
        // Stopping the broker must turn the label to a disconnected state. Only the start of that
        // text is compared.
        broker.Stop();
        QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(QStringLiteral("MQTT disconnected")),
                                 30000);
    }

    // Each row is a settings file plus the mode controls the form must show right after creation.
    // Debug is absent in the first two rows. In these rows, the framer is attached exactly when
    // raw is not checked, and the time box is enabled exactly when formatted is checked.
    void creationModeRules_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<bool>("writeFile");
        QTest::addColumn<QString>("writeFileCaption");
        QTest::addColumn<bool>("rawEnabled");
        QTest::addColumn<bool>("timeEnabled");
        QTest::addColumn<bool>("framerAttached");

        // Both set: formatted mode wins, the time box is enabled and the framer is attached at
        // creation.
        QTest::newRow("both on gives formatted")
            << QByteArray("[ComPort]\r\nRaw=1\r\nWriteFile=1\r\n") << false << true << kWithWindow
            << true << true << true;
        // Neither set: neither button is checked and the time box is disabled, yet the framer is
        // attached, because raw is not checked.
        QTest::newRow("both off gives neither")
            << QByteArray("[ComPort]\r\nRaw=0\r\nWriteFile=0\r\n") << false << false << kWithWindow
            << true << false << true;
        // Debug window off: raw stays checked but disabled, the formatted caption drops the
        // window, and no framer is attached.
        QTest::newRow("raw with the debug window off")
            << QByteArray("[ComPort]\r\nDebug=0\r\nRaw=1\r\nWriteFile=0\r\n") << true << false
            << kFileOnly << false << false << false;
        // Debug window off with formatted chosen: the caption says file only, and the framer is
        // attached.
        QTest::newRow("formatted with the debug window off")
            << QByteArray("[ComPort]\r\nDebug=0\r\nRaw=0\r\nWriteFile=1\r\n") << false << true
            << kFileOnly << false << true << true;
    }

    void creationModeRules() {
        QFETCH(QByteArray, ini);
        QVERIFY(WriteFile(IniPath(), ini));
        TForm1& form = MakeForm();

        auto* raw = Child<QRadioButton>(&form, "cbRaw");
        auto* writeFile = Child<QRadioButton>(&form, "cbWriteFile");
        QTEST(raw->isChecked(), "raw");
        QTEST(writeFile->isChecked(), "writeFile");
        QTEST(writeFile->text(), "writeFileCaption");
        QTEST(raw->isEnabled(), "rawEnabled");
        QTEST(Child<QCheckBox>(&form, "cbTime")->isEnabled(), "timeEnabled");
        // The framer is attached when its port pointer is the logic's own port; null means raw
        // mode at creation.
        QTEST(form.Logic().ComDataPacket1().ComPort() == &form.Logic().ComPort(), "framerAttached");
    }

    // A flag is the bytes the device sends, whichever encoding the settings file is kept in.
    void flagsKeepTheirBytes_data() {
        QTest::addColumn<QByteArray>("file");
        // The same two flags, written once as single bytes and once as multi-byte UTF-8 sequences.
        // Both rows must read back as the same single bytes.
        QTest::newRow("8-bit code page") << QByteArray("[ComPort]\r\nStart=\xB0S\r\nEnd=\x80\r\n");
        QTest::newRow("UTF-8") << QByteArray(
            "[ComPort]\r\nStart=\xC2\xB0S\r\nEnd=\xE2\x82\xAC\r\n");
    }

    void flagsKeepTheirBytes() {
        QFETCH(QByteArray, file);
        QVERIFY(WriteFile(IniPath(), file));
        TForm1& form = MakeForm();
        // Both encodings end as the single-byte forms: the bytes matched on the serial line, not
        // the characters as stored.
        QCOMPARE(form.Logic().ComDataPacket1().StartString(), QByteArray("\xB0S"));
        QCOMPARE(form.Logic().ComDataPacket1().StopString(), QByteArray("\x80"));
    }

    void creationReadsOptions() {
        const QString dataFile = m_dir->filePath(QStringLiteral("readings.txt"));
        // DateTimeFormat is quoted in the file. On read the quotes go and the trailing blank
        // stays, as the comparison below shows.
        QVERIFY(WriteFile(IniPath(),
                          "[ComPort]\r\nDataFile=" + dataFile.toUtf8() +
                              "\r\nStart=<\r\nEnd=>\r\nMinimize=1\r\nTime=0\r\nOverWrite=1\r\n"
                              "DateTimeFormat=\"hh:nn \"\r\n[Mail]\r\nSeconds=5\r\n"
                              "SendMail=1\r\n"));
        TForm1& form = MakeForm();
        form.show();

        QCOMPARE(Child<QLineEdit>(&form, "edFile")->text(), dataFile);
        QCOMPARE(form.Logic().ComDataPacket1().StartString(), QByteArray("<"));
        QCOMPARE(form.Logic().ComDataPacket1().StopString(), QByteArray(">"));
        QVERIFY(!Child<QCheckBox>(&form, "cbTime")->isChecked());
        QVERIFY(Child<QCheckBox>(&form, "cbOverWrite")->isChecked());
        QVERIFY(form.Tray().MinimizeToTray());
        QCOMPARE(m_settings.DateTimeFormat, QStringLiteral("hh:nn "));
        // Seconds in the Mail section becomes the timer interval in milliseconds: 5 gives 5000.
        QCOMPARE(form.Logic().Timer1().Interval(), 5000u);
        // Creation leaves the timer and the port off; only Connect starts them.
        QVERIFY(!form.Logic().Timer1().Enabled());
        QVERIFY(!form.Logic().ComPort().Connected());

        // The email indicator follows SendMail at creation and again at a click on it.
        auto* panel2 = Child<QWidget>(&form, "Panel2");
        auto* image3 = Child<QLabel>(&form, "Image3");
        QVERIFY(panel2->isVisible() && image3->isVisible());
        // SendMail is changed in the model directly. The click on the indicator makes the form
        // read it again and hide both widgets.
        m_settings.SendMail = false;
        QTest::mouseClick(image3, Qt::LeftButton);
        QVERIFY(panel2->isHidden() && image3->isHidden());
    }

    // With no settings file, the form starts on its defaults and writes nothing until its first
    // close; that close writes every entry.
    void defaultsAndFirstClose() {
        TForm1& form = MakeForm();
        QVERIFY(Child<QCheckBox>(&form, "cbDebug")->isChecked());
        QVERIFY(Child<QRadioButton>(&form, "cbRaw")->isChecked());
        QVERIFY(!Child<QRadioButton>(&form, "cbWriteFile")->isChecked());
        QVERIFY(Child<QCheckBox>(&form, "cbTime")->isChecked());
        QVERIFY(!Child<QCheckBox>(&form, "cbTime")->isEnabled());
        for (const char* off : {"cbOverWrite", "cbAutoStart", "cbMinimize", "cbStartMinimized"}) {
            QVERIFY2(!Child<QCheckBox>(&form, off)->isChecked(), off);
        }
        // The default output file lies beside the executable path, which here is in the scratch
        // folder.
        QCOMPARE(Child<QLineEdit>(&form, "edFile")->text(), m_dir->filePath("data.txt"));
        QCOMPARE(Child<QLineEdit>(&form, "edStart")->text(), QStringLiteral("START"));
        QCOMPARE(Child<QLineEdit>(&form, "edEnd")->text(), QStringLiteral("END"));
        QCOMPARE(m_settings.WatchPackets, 2);
        QCOMPARE(m_settings.WatchSeconds, 30);
        QVERIFY(m_settings.RetryPort);
        QVERIFY(!m_settings.SendMail);
        QCOMPARE(m_settings.DateTimeFormat, kDefaultFormat);
        // The default interval is 30 seconds in milliseconds.
        QCOMPARE(form.Logic().Timer1().Interval(), 30000u);
        QCOMPARE(form.Logic().ComPort().Port(), TComPort::DefaultPortName());
        QCOMPARE(form.Logic().ComPort().BaudRate(), TBaudRate::br9600);
        // Raw is the default mode, so no framer is attached.
        QVERIFY(!form.Logic().ComDataPacket1().ComPort());
        // Red lamp: disconnected.
        QCOMPARE(Child<TComLed>(&form, "ComLed1")->Kind(), lkRedLight);
        QVERIFY(Child<QWidget>(&form, "Panel2")->isHidden());
        // Creating the form writes no settings file.
        QVERIFY(!QFile::exists(IniPath()));

        form.show();
        form.close();
        // The close goes on after the window's own event, so it is polled for up to 20 seconds
        // until the window is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 20000);
        const QByteArray written = ReadFile(IniPath());
        // The written keys are compared as a whole with the helper's list, so a missing or extra
        // entry fails.
        QCOMPARE(Entries(written), kEverySettingsEntry);
        QVERIFY(written.contains("\r\nRaw=1\r\n"));
        QVERIFY(written.contains("\r\nDateTimeFormat=\"DD:MMM:YY-HH:mm:ss,\"\r\n"));
        // The password line is present and empty.
        QVERIFY(written.contains("\r\nPassword=\r\n"));
    }

    // A program whose folder takes no settings file keeps them in the user's folders: the
    // window shows the output file there, says once where the files went, and its close writes
    // the settings file there.
    void settingsInTheUsersFolders() {
        // Settings go in a roaming folder and data in a documents folder, both under the scratch
        // folder; only the settings folder is created.
        const UserSettingsFolders user{m_dir->filePath(QStringLiteral("roaming/Tallycord")),
                                       m_dir->filePath(QStringLiteral("documents/Tallycord"))};
        QVERIFY(QDir().mkpath(user.settings));
        // The location is built here from the executable path and the user's folders, not through
        // MakeForm.
        const SettingsLocation location(ExePath(), QString(), false, user);
        m_form = std::make_unique<TForm1>(m_settings, m_clock, location);
        TForm1& form = *m_form;
        const QString dataFile = QDir(user.data).filePath(QStringLiteral("data.txt"));
        QCOMPARE(Child<QLineEdit>(&form, "edFile")->text(), dataFile);
        auto* memo = Child<QPlainTextEdit>(&form, "memo");
        // The notice reaches the debug window through its paced sink, so the check polls. It must
        // appear exactly once.
        QTRY_VERIFY(memo->toPlainText().contains(location.Notice()));
        QCOMPARE(memo->toPlainText().count(location.Notice()), 1);

        form.show();
        form.close();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 20000);
        // Nothing is written beside the executable; the settings file goes to the user's folder.
        QVERIFY(!QFile::exists(IniPath()));
        const QByteArray written = ReadFile(QDir(user.settings).filePath("Tallycord.ini"));
        QVERIFY2(written.contains("\r\nDataFile=" + dataFile.toUtf8() + "\r\n"),
                 written.constData());
    }

    void connectAndDisconnect() {
        QVERIFY(StartPair());
        const QString out = m_dir->filePath(QStringLiteral("out.txt"));
        // The output file exists and is empty, so append mode has somewhere to write and no
        // missing-file warning appears.
        QVERIFY(WriteFile(out, QByteArray()));
        QVERIFY(WriteFormattedIni(out));
        TForm1& form = MakeForm();
        auto* btnStart = Child<QPushButton>(&form, "btnStart");
        auto* led = Child<TComLed>(&form, "ComLed1");
        auto* raw = Child<QRadioButton>(&form, "cbRaw");
        auto* writeFile = Child<QRadioButton>(&form, "cbWriteFile");
        QCOMPARE(btnStart->text(), QStringLiteral("Connect"));
        QCOMPARE(led->Kind(), lkRedLight);

        // EmailSent is set beforehand, to show that connecting clears it.
        m_settings.EmailSent = true;
        btnStart->click();
        QVERIFY(form.Logic().ComPort().Connected());
        QCOMPARE(btnStart->text(), QStringLiteral("Disconnect"));
        // Yellow lamp: port open, no traffic yet. The mode buttons lock while connected.
        QCOMPARE(led->Kind(), lkYellowLight);
        QVERIFY(!raw->isEnabled() && !writeFile->isEnabled());
        // Connecting starts Timer1 along with the port.
        QVERIFY(form.Logic().Timer1().Enabled());
        QVERIFY(!m_settings.EmailSent);

        // With Time=0 there is no stamp: the payload between the flags, 21.5, is written alone and
        // ended with CRLF.
        QVERIFY(m_pair->Write("START21.5END\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(out), QByteArray("21.5\r\n"), 20000);
        // The first packet turns the lamp green and counts once.
        QCOMPARE(led->Kind(), lkGreenLight);
        QCOMPARE(m_settings.PacketCount, 1);
        // The debug window fills through its sink, so the memo is polled.
        QTRY_VERIFY(Memo(form).contains(QStringLiteral("21.5")));

        m_settings.EmailSent = true;
        btnStart->click();
        QVERIFY(!form.Logic().ComPort().Connected());
        QCOMPARE(btnStart->text(), QStringLiteral("Connect"));
        QCOMPARE(led->Kind(), lkRedLight);
        QVERIFY(raw->isEnabled() && writeFile->isEnabled());
        QVERIFY(!form.Logic().Timer1().Enabled());
        QVERIFY(!m_settings.EmailSent);
        // The packet count survives the disconnect, and no message box opened along the way.
        QCOMPARE(m_settings.PacketCount, 1);
        QVERIFY(!VisibleWindow<QMessageBox>());
    }

    // Connect in append mode without the output file: the warning and its remedy come before a
    // packet is lost; the window makes room for them and gives it back once a line is written.
    // A file renamed away later brings them back with the count of packets lost. The clicked
    // remedy's focus, when it goes, must not land on the output file's box, text selected.
    void missingOutputFileIsOfferedBeforeAPacketIsLost() {
        QVERIFY(StartPair());
        // The file named in the settings is not created before connecting.
        const QString out = m_dir->filePath(QStringLiteral("data.txt"));
        QVERIFY(WriteFormattedIni(out));
        TForm1& form = MakeForm();
        auto* bar = Child<QFrame>(&form, "OutputFileWarning");
        auto* text = Child<QLabel>(&form, "OutputFileWarningText");
        auto* remedy = Child<QPushButton>(&form, "OutputFileRemedy");
        // Height before the bar appears, compared again once the bar is gone.
        const int height = form.height();
        QVERIFY(bar->isHidden());

        Child<QPushButton>(&form, "btnStart")->click();
        QVERIFY(bar->isVisibleTo(&form));
        // The form grows by at least the bar's height to make room for it.
        QVERIFY(form.height() >= height + bar->height());
        // The warning names the file and the count of lost packets, none yet, since the warning
        // comes at connect.
        QVERIFY2(text->text().contains(out) && text->text().contains("Packets not saved: 0."),
                 qPrintable(text->text()));
        QVERIFY(remedy->isVisibleTo(&form));
        QCOMPARE(remedy->text(), QStringLiteral("Create file"));
        QVERIFY(!QFile::exists(out));

        form.show();
        // The form must be the active window for the focus checks below to mean anything.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* edFile = Child<QLineEdit>(&form, "edFile");
        // A real mouse click rather than click(), so focus moves as it would for a user.
        QTest::mouseClick(remedy, Qt::LeftButton);
        // Create file makes an empty file at once, and the remedy button hides.
        QCOMPARE(ReadFile(out), QByteArray());
        QVERIFY(!remedy->isVisibleTo(&form));
        QVERIFY(!edFile->hasFocus());
        QVERIFY(m_pair->Write("START7END"));
        // The next packet goes into the created file. Writing it hides the bar and restores the
        // height.
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(out), QByteArray("7\r\n"), 20000);
        QVERIFY(bar->isHidden());
        QVERIFY(!edFile->hasFocus());
        QCOMPARE(form.height(), height);
        // A note in the debug window says writing resumed, with nothing lost.
        QTRY_VERIFY(Memo(form).contains(QStringLiteral("written again. Packets not saved: 0.")));

        // With the file renamed away, the next packet cannot be saved: the bar returns with a
        // count of one.
        QVERIFY(QFile::rename(out, out + QStringLiteral(".1")));
        QVERIFY(m_pair->Write("START8END"));
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisibleTo(&form), 20000);
        QVERIFY2(text->text().contains("Packets not saved: 1."), qPrintable(text->text()));
        QVERIFY(remedy->isVisibleTo(&form));
        QVERIFY(!QFile::exists(out));
    }

    // A port path that does not exist still counts as connected: yellow lamp, locked modes,
    // running timer, no box, and a note in the debug window.
    void missingDeviceConnectsSilently() {
        QVERIFY(WriteFile(
            IniPath(), "[ComPort]\r\nPort=" + m_dir->filePath("no-such-device").toUtf8() + "\r\n"));
        TForm1& form = MakeForm();
        Child<QPushButton>(&form, "btnStart")->click();

        QVERIFY(form.Logic().ComPort().Connected());
        QCOMPARE(Child<QPushButton>(&form, "btnStart")->text(), QStringLiteral("Disconnect"));
        QCOMPARE(Child<TComLed>(&form, "ComLed1")->Kind(), lkYellowLight);
        QVERIFY(!Child<QRadioButton>(&form, "cbRaw")->isEnabled());
        QVERIFY(form.Logic().Timer1().Enabled());
        QVERIFY(!VisibleWindow<QMessageBox>());
        QCOMPARE(GeneralErrorBox::OpenCount(), 0);
        QTRY_VERIFY(Memo(form).contains("- Device missing: " + m_dir->filePath("no-such-device")));
    }

    void commandErrorBoxes_data() {
        QTest::addColumn<bool>("failWhileClosing");
        QTest::addColumn<QString>("text");
        // The box shows the exception's text, then a CR and LF pair in reverse order, then a hint
        // that differs between opening and closing.
        QTest::newRow("open") << false
                              << QStringLiteral("Access is denied\n\rCOM port is probably in use.");
        QTest::newRow("close") << true << QStringLiteral("Access is denied\n\rCOM port error.");
    }

    void commandErrorBoxes() {
        QFETCH(bool, failWhileClosing);
        QVERIFY(WriteFile(
            IniPath(), "[ComPort]\r\nPort=" + m_dir->filePath("no-such-device").toUtf8() + "\r\n"));
        TForm1& form = MakeForm();
        auto* btnStart = Child<QPushButton>(&form, "btnStart");
        TComPort& port = form.Logic().ComPort();
        // A hook that throws, run before the port opens or before it closes.
        const auto fail = [] { throw Exception(QStringLiteral("Access is denied")); };
        if (failWhileClosing) {
            // For the close case the port is connected first, with no hook set, so only the second
            // click fails.
            btnStart->click();
            port.OnBeforeClose = fail;
        } else {
            port.OnBeforeOpen = fail;
        }

        btnStart->click();
        QMessageBox* box = VisibleWindow<QMessageBox>();
        QVERIFY(box);
        QTEST(box->text(), "text");
        // The title comes from ApplicationTitle on the running executable's path.
        QCOMPARE(box->windowTitle(), ApplicationTitle(QCoreApplication::applicationFilePath()));
        // Either way the window shows the disconnected controls afterwards, and the timer
        // follows the port.
        QCOMPARE(btnStart->text(), QStringLiteral("Connect"));
        QVERIFY(Child<QRadioButton>(&form, "cbRaw")->isEnabled());
        // Whatever state the port is left in, Timer1 must match it.
        QCOMPARE(form.Logic().Timer1().Enabled(), port.Connected());
        QCOMPARE(Child<TComLed>(&form, "ComLed1")->Kind(), lkRedLight);
        // Cleared before cleanup destroys the form, so no hook throws after the test.
        port.OnBeforeOpen = nullptr;
        port.OnBeforeClose = nullptr;
    }

    // MaxPacket from the settings file sets the longest packet kept; a longer one is said in
    // the debug window, once, and the packets after it are written as usual.
    void longPacketsFollowMaxPacket_data() {
        QTest::addColumn<QByteArray>("maxPacketLine");
        QTest::addColumn<bool>("longKept");
        // No MaxPacket line: the default limit drops the 1500-byte packets.
        QTest::newRow("default") << QByteArray() << false;
        QTest::newRow("MaxPacket=4096") << QByteArray("MaxPacket=4096\r\n") << true;
        // Zero keeps the long packets, as 4096 does.
        QTest::newRow("MaxPacket=0") << QByteArray("MaxPacket=0\r\n") << true;
    }

    void longPacketsFollowMaxPacket() {
        QFETCH(QByteArray, maxPacketLine);
        QFETCH(bool, longKept);
        QVERIFY(StartPair());
        const QString out = m_dir->filePath(QStringLiteral("out.txt"));
        QVERIFY(WriteFile(out, QByteArray()));
        QVERIFY(WriteFile(IniPath(), "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                                         "\r\nRaw=0\r\nWriteFile=1\r\nDebug=1\r\nTime=0\r\n"
                                         "DataFile=" +
                                         out.toUtf8() + "\r\n" + maxPacketLine));
        TForm1& form = MakeForm();
        Child<QPushButton>(&form, "btnStart")->click();
        // 1500 bytes of payload: over the default limit and under 4096.
        const QByteArray longText(1500, 'y');
        for (int i = 0; i < 2; ++i) {
            QVERIFY(m_pair->Write("START" + longText + "END\r\n"));
        }
        QVERIFY(m_pair->Write("START2END\r\n"));
        // With the limit in force, both long packets are gone and only 2 is written. The debug
        // window mentions the discard once for the two dropped packets.
        const QByteArray expected = longKept ? longText + "\r\n" + longText + "\r\n2\r\n" : "2\r\n";
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(out), expected, 20000);
        // Flush pushes pending lines to the memo now instead of on the sink's next turn, so the
        // count below is final.
        form.Logic().DebugWindow().Flush();
        QCOMPARE(Memo(form).count(QStringLiteral("bytes discarded")), longKept ? 0 : 1);
        // Disconnects before the test ends.
        Child<QPushButton>(&form, "btnStart")->click();
    }

    void modeChangesAtNextConnect() {
        QVERIFY(StartPair());
        const QString out = m_dir->filePath(QStringLiteral("out.txt"));
        QVERIFY(WriteFile(out, QByteArray()));
        // No Raw or WriteFile entry, so the form starts in the default raw mode.
        QVERIFY(WriteFile(IniPath(), "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                                         "\r\nTime=0\r\nDataFile=" + out.toUtf8() + "\r\n"));
        TForm1& form = MakeForm();
        auto* btnStart = Child<QPushButton>(&form, "btnStart");
        TComDataPacket& framer = form.Logic().ComDataPacket1();

        // Raw: no framer, the bytes go to the debug window as they are.
        btnStart->click();
        QVERIFY(!framer.ComPort());
        QVERIFY(m_pair->Write("START1END"));
        QTRY_VERIFY_WITH_TIMEOUT(Memo(form).contains(QStringLiteral("START1END")), 20000);
        // Raw mode counts no packets.
        QCOMPARE(m_settings.PacketCount, 0);
        btnStart->click();

        // Choosing formatted mode only changes the controls; the next connect links the framer.
        Child<QRadioButton>(&form, "cbWriteFile")->click();
        QVERIFY(Child<QCheckBox>(&form, "cbTime")->isEnabled());
        QVERIFY(!framer.ComPort());
        btnStart->click();
        QCOMPARE(framer.ComPort(), &form.Logic().ComPort());
        QVERIFY(m_pair->Write("START2END"));
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(out), QByteArray("2\r\n"), 20000);
        btnStart->click();

        Child<QRadioButton>(&form, "cbRaw")->click();
        QVERIFY(!Child<QCheckBox>(&form, "cbTime")->isEnabled());
        QCOMPARE(framer.ComPort(), &form.Logic().ComPort());
        btnStart->click();
        QVERIFY(!framer.ComPort());
        QVERIFY(m_pair->Write("START3END"));
        QTRY_VERIFY_WITH_TIMEOUT(Memo(form).contains(QStringLiteral("START3END")), 20000);
        // START3END in raw mode never reaches the file, and the count stays at the one formatted
        // packet.
        QCOMPARE(ReadFile(out), QByteArray("2\r\n"));
        QCOMPARE(m_settings.PacketCount, 1);
    }

    void flagEditsTakeEffectOnNextByte() {
        QVERIFY(StartPair());
        const QString out = m_dir->filePath(QStringLiteral("out.txt"));
        QVERIFY(WriteFile(out, QByteArray()));
        QVERIFY(WriteFormattedIni(out));
        TForm1& form = MakeForm();
        Child<QPushButton>(&form, "btnStart")->click();

        // Edited while connected; the bytes that follow must be framed with the new flags.
        Child<QLineEdit>(&form, "edStart")->setText(QStringLiteral("<"));
        Child<QLineEdit>(&form, "edEnd")->setText(QStringLiteral(">"));
        QVERIFY(m_pair->Write("START1END<7>"));
        // With the old flags gone, START1END is no packet, so only 7 is written.
        QTRY_COMPARE_WITH_TIMEOUT(ReadFile(out), QByteArray("7\r\n"), 20000);
    }

    void formatBox_data() {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        // Cancel leaves the default, whatever was typed.
        QTest::newRow("cancel keeps") << false << QStringLiteral("hh") << kDefaultFormat;
        // Accepting an empty text stores an empty format, not the default.
        QTest::newRow("empty empties") << true << QString() << QString();
        QTest::newRow("new format")
            << true << QStringLiteral("hh:nn:ss ") << QStringLiteral("hh:nn:ss ");
    }

    void formatBox() {
        QFETCH(bool, accept);
        QFETCH(QString, typed);
        TForm1& form = MakeForm();
        form.show();
        Child<QPushButton>(&form, "Button4")->click();

        QInputDialog* box = VisibleWindow<QInputDialog>();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Set Date/Time Format"));
        QCOMPARE(box->labelText(), QStringLiteral("Format (plus optional separator):"));
        QCOMPARE(box->textValue(), kDefaultFormat);
        box->setTextValue(typed);
        // The box is driven directly through accept and reject.
        accept ? box->accept() : box->reject();
        QTEST(m_settings.DateTimeFormat, "expected");
    }

    void saveDialog_data() {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<bool>("accept");
        QTest::newRow("Browse..., confirmed") << false << true;
        QTest::newRow("Save As..., confirmed") << true << true;
        QTest::newRow("Browse..., cancelled") << false << false;
    }

    void saveDialog() {
        QFETCH(bool, fromMenu);
        QFETCH(bool, accept);
        const QString folder = m_dir->filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        const QString current = folder + QStringLiteral("/out.txt");
        TForm1& form = MakeForm();
        form.show();
        auto* edFile = Child<QLineEdit>(&form, "edFile");
        edFile->setText(current);

        if (fromMenu) {
            Child<QAction>(&form, "SaveAs1")->trigger();
        } else {
            Child<QPushButton>(&form, "Button1")->click();
        }
        QFileDialog* dialog = VisibleWindow<QFileDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The dialog opens in the current file's folder, with that file selected.
        QCOMPARE(dialog->directory().absolutePath(), folder);
        QCOMPARE(dialog->selectedFiles(), QStringList{current});
        QCOMPARE(dialog->nameFilters(), (QStringList{"Text Documents (*.txt)", "All Files (*.*)"}));
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
        // Overwriting an existing file asks for confirmation.
        QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(dialog->isSizeGripEnabled());

        // A name without a suffix: on accept, the default suffix txt is added, giving chosen.txt.
        dialog->selectFile(folder + QStringLiteral("/chosen"));
        QDialog* asDialog = dialog;  // QFileDialog hides accept() behind QDialog's public slot
        accept ? asDialog->accept() : asDialog->reject();
        // The dialog's closing is polled.
        QTRY_VERIFY(!VisibleWindow<QFileDialog>());
        const QString chosen = folder + QStringLiteral("/chosen.txt");
        QCOMPARE(edFile->text(), accept ? chosen : current);
        // Choosing a name only changes the box's text; no file is created.
        QVERIFY(!QFile::exists(chosen));
    }

    // A file named by the date, confirmed as it stands, stays a pattern.
    void browseKeepsADatePattern() {
        const QString folder = m_dir->filePath(QStringLiteral("daily"));
        QVERIFY(QDir().mkpath(folder));
        // The braces hold a date pattern in the file name.
        const QString pattern = folder + QStringLiteral("/scale-{yyyy-mm-dd}.txt");
        TForm1& form = MakeForm();
        form.show();
        auto* edFile = Child<QLineEdit>(&form, "edFile");
        edFile->setText(pattern);
        Child<QPushButton>(&form, "Button1")->click();
        QFileDialog* dialog = VisibleWindow<QFileDialog>();
        QVERIFY(dialog);
        QDialog* asDialog = dialog;
        // Accepted with the dialog's selection untouched; the box must keep the braces.
        asDialog->accept();
        QTRY_VERIFY(!VisibleWindow<QFileDialog>());
        QCOMPARE(edFile->text(), pattern);
    }

    void generalErrorBox_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        // A message ending in a letter or digit gets a full stop. One ending in a full stop, a
        // blank or a closing bracket is shown as it is.
        QTest::newRow("letter") << QStringLiteral("Unable to write to /x/Tallycord.ini")
                                << QStringLiteral("Unable to write to /x/Tallycord.ini.");
        QTest::newRow("digit") << QStringLiteral("error 5") << QStringLiteral("error 5.");
        QTest::newRow("full stop") << QStringLiteral("Done.") << QStringLiteral("Done.");
        QTest::newRow("blank") << QStringLiteral("failed ") << QStringLiteral("failed ");
        QTest::newRow("closing bracket")
            << QStringLiteral("failed (5)") << QStringLiteral("failed (5)");
    }

    void generalErrorBox() {
        QFETCH(QString, message);
        GeneralErrorBox::Show(message);
        QMessageBox* box = VisibleWindow<QMessageBox>();
        QVERIFY(box);
        QTEST(box->text(), "text");
        QCOMPARE(box->icon(), QMessageBox::Critical);
        // The title is the test executable's base name.
        QCOMPARE(box->windowTitle(), QStringLiteral("tst_form1"));
    }

    void failedSaveKeepsWindowOpen_data() {
        QTest::addColumn<bool>("leave");
        QTest::newRow("OK, and a later close retries") << false;
        QTest::newRow("close without saving") << true;
    }

    void failedSaveKeepsWindowOpen() {
        QFETCH(bool, leave);
        // The settings file's folder is a plain file: no write can succeed, not even as root.
        const QString folder = m_dir->filePath(QStringLiteral("blocked"));
        // A plain file where the settings folder should be.
        QVERIFY(WriteFile(folder, "not a folder"));
        // The executable path lies inside that file, so the settings file path does too.
        TForm1& form = MakeForm(folder + QStringLiteral("/Tallycord"));
        form.show();

        form.close();
        QTRY_VERIFY_WITH_TIMEOUT(VisibleWindow<QMessageBox>(), 20000);
        QMessageBox* box = VisibleWindow<QMessageBox>();
        QCOMPARE(box->text(), QStringLiteral("Unable to write to %1/Tallycord.ini.").arg(folder));
        QCOMPARE(box->windowTitle(), QStringLiteral("tst_form1"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY(ButtonWithText(box, QStringLiteral("Close without saving")));
        // Half a second passes without the window closing: the failed save holds the close.
        QTest::qWait(500);
        QVERIFY(form.isVisible());

        QTest::keyClick(box, Qt::Key_Escape);  // Escape is no way out without the settings
        QVERIFY(form.isVisible());
        // Escape dismisses the box, and the window still stays.
        QTRY_VERIFY(!VisibleWindow<QMessageBox>());
        form.close();
        QTRY_VERIFY_WITH_TIMEOUT(VisibleWindow<QMessageBox>(), 20000);
        box = VisibleWindow<QMessageBox>();
        QAbstractButton* withoutSaving =
            ButtonWithText(box, QStringLiteral("Close without saving"));
        QVERIFY(withoutSaving);

        if (leave) {
            withoutSaving->click();
            QTRY_VERIFY(!form.isVisible());
            // Leaving without saving does not touch the blocking file.
            QCOMPARE(ReadFile(folder), QByteArray("not a folder"));
            return;
        }
        // A later close tries the whole save again.
        box->accept();
        // The obstacle is replaced by a real folder before the retry.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        form.close();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 20000);
        // The Subject entry is found in the file the retried close wrote.
        QVERIFY(ReadFile(folder + QStringLiteral("/Tallycord.ini")).contains("\r\nSubject="));
    }

    // A settings file that is there but cannot be read (a folder here, which not even root
    // reads) is not run on defaults: the window stays hidden, the box says why, and the
    // program is to end with status 2 once it is dismissed, having written nothing.
    void unreadableSettingsFileEndsTheProgram() {
        // A folder where the settings file should be.
        QVERIFY(QDir().mkpath(IniPath()));
        TForm1& form = MakeForm();
        // ShowAtStart is the start path checked here; the window must stay hidden behind the box.
        form.ShowAtStart();
        QTRY_VERIFY(VisibleWindow<QMessageBox>());
        QMessageBox* box = VisibleWindow<QMessageBox>();
        QCOMPARE(box->text(), QStringLiteral("Cannot read the settings file %1: %2.")
                                  .arg(IniPath(), qt_error_string(EISDIR)));
        QCOMPARE(box->windowTitle(), QStringLiteral("tst_form1"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QVERIFY(!form.isVisible());
        // The exit status is set while the box is still open.
        QCOMPARE(form.ExitStatus(), 2);

        box->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!VisibleWindow<QMessageBox>());
        // Dismissing the box does not start the closing sequence that saves settings.
        QVERIFY(!form.Logic().Closing().IsRunning());
        QCOMPARE(form.ExitStatus(), 2);
        // The scratch folder holds only the blocking folder, and that stays empty: nothing was
        // written.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"Tallycord.ini"});
        QVERIFY(QDir(IniPath()).isEmpty());
    }

    // Every close applies what the watchdog window shows, also one while that window is open,
    // as when the system ends the program.
    void closeAppliesTheOpenWatchdogWindow_data() {
        QTest::addColumn<bool>("bySystem");
        QTest::newRow("by the system") << true;
        QTest::newRow("from the menu") << false;
    }

    void closeAppliesTheOpenWatchdogWindow() {
        QFETCH(bool, bySystem);
        TForm1& form = MakeForm();
        // The watchdog window works on the same settings model and the form's watchdog host.
        auto* form2 = new TForm2(m_settings, form.WatchdogHost(), m_clock, &form);
        form.SetWatchdogWindow(form2);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Child<QPushButton>(&form, "Button3")->click();
        QVERIFY(form2->isVisible());
        // Edits made in the open window and never confirmed; the close must still save them.
        form2->findChild<QCheckBox*>(QStringLiteral("cbEmail"))->click();
        form2->findChild<QLineEdit*>(QStringLiteral("edSubject"))
            ->setText(QStringLiteral("Hall 3"));

        if (bySystem) {
            // CloseBySystem takes the route of a close the system asks for, not the user.
            form.CloseBySystem();
        } else {
            form.close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 20000);
        const QByteArray ini = ReadFile(IniPath());
        QVERIFY2(ini.contains("\r\nSendMail=1\r\n"), ini.constData());
        QVERIFY(ini.contains("\r\nSubject=Hall 3\r\n"));
    }

    void clearDebugWindow_data() {
        QTest::addColumn<bool>("fromContextMenu");
        QTest::newRow("Edit menu") << false;
        QTest::newRow("context menu") << true;
    }

    void clearDebugWindow() {
        QFETCH(bool, fromContextMenu);
        TForm1& form = MakeForm();
        form.show();
        form.Logic().DebugWindow().AddLine(QStringLiteral("21.5"));
        // Flush, so the line is in the memo before the comparison.
        form.Logic().DebugWindow().Flush();
        QCOMPARE(Memo(form), QStringLiteral("21.5"));

        if (fromContextMenu) {
            auto* memo = Child<QPlainTextEdit>(&form, "memo");
            // Emitting the signal runs the form's handler as a right click at that point would.
            Q_EMIT memo->customContextMenuRequested(QPoint(10, 10));
            QMenu* popupMenu2 = VisibleWindow<QMenu>();
            QVERIFY(popupMenu2);
            QCOMPARE(popupMenu2->actions().size(), 1);
            QCOMPARE(popupMenu2->actions()[0]->text(), QStringLiteral("Clear debug window"));
            popupMenu2->actions()[0]->trigger();
            // Triggering the action does not go through the menu, so the menu is closed here.
            popupMenu2->close();
        } else {
            Child<QAction>(&form, "Cleardebugwindow2")->trigger();
        }
        QCOMPARE(Memo(form), QString());
    }

    void aboutBox() {
        TForm1& form = MakeForm();
        form.show();
        Child<QAction>(&form, "About1")->trigger();
        QMessageBox* box = VisibleWindow<QMessageBox>();
        QVERIFY(box);
        const QStringList lines = box->text().split(u'\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0],
                 QStringLiteral("Tallycord writes incoming serial packets to a text file."));
        // Only the major version is pinned.
        QVERIFY(lines[1].startsWith(QStringLiteral("Version 2.")));
    }

    void clickHandlers() {
        TForm1& form = MakeForm();
        auto* debug = Child<QCheckBox>(&form, "cbDebug");
        auto* raw = Child<QRadioButton>(&form, "cbRaw");
        auto* writeFile = Child<QRadioButton>(&form, "cbWriteFile");
        auto* time = Child<QCheckBox>(&form, "cbTime");

        // Debug off: raw is disabled but still checked, and the formatted caption drops the
        // window.
        debug->click();
        QCOMPARE(writeFile->text(), kFileOnly);
        QVERIFY(!raw->isEnabled());
        QVERIFY(raw->isChecked());
        debug->click();
        QCOMPARE(writeFile->text(), kWithWindow);
        QVERIFY(raw->isEnabled());

        // The time box follows the mode: enabled for formatted, disabled for raw.
        writeFile->click();
        QVERIFY(time->isEnabled());
        raw->click();
        QVERIFY(!time->isEnabled());

        // While connected the mode buttons stay disabled, whatever the debug box does.
        form.Logic().ComPort().setPort(m_dir->filePath(QStringLiteral("no-such-device")));
        Child<QPushButton>(&form, "btnStart")->click();
        QVERIFY(form.Logic().ComPort().Connected());
        // Off and on again; neither click may unlock the mode buttons.
        debug->click();
        debug->click();
        QVERIFY(!raw->isEnabled());
        Child<QPushButton>(&form, "btnStart")->click();
        QVERIFY(raw->isEnabled());

        // The tray setting follows the check box on each click.
        auto* minimize = Child<QCheckBox>(&form, "cbMinimize");
        minimize->click();
        QVERIFY(form.Tray().MinimizeToTray());
        minimize->click();
        QVERIFY(!form.Tray().MinimizeToTray());
    }

    // The lamp, the command's caption and the mode buttons after the states the core reports,
    // with the debug box off so that the mode buttons show who set them.
    void connectionStateDisplay_data() {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<int>("lamp");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("modesEnabled");
        // States travel as ints in the data table and are turned back into ConnectionState in the
        // test.
        const auto state = [](ConnectionState s) { return int(s); };
        QTest::newRow("opened") << QList<int>{state(ConnectionState::Opened)} << int(lkYellowLight)
                                << "Disconnect" << false;
        QTest::newRow("traffic") << QList<int>{state(ConnectionState::Opened),
                                               state(ConnectionState::Traffic)}
                                 << int(lkGreenLight) << "Disconnect" << false;
        QTest::newRow("disconnected")
            << QList<int>{state(ConnectionState::Opened), state(ConnectionState::Disconnected)}
            << int(lkRedLight) << "Connect" << true;
        QTest::newRow("waiting for the device")
            << QList<int>{state(ConnectionState::Opened), state(ConnectionState::Traffic),
                          state(ConnectionState::Waiting)}
            << int(lkYellowLight) << "Disconnect" << false;
        // Failed alone leaves the lamp and caption as they were. The mode buttons stay as the test
        // disabled them, so Failed does not enable them.
        QTest::newRow("failed open changes nothing")
            << QList<int>{state(ConnectionState::Failed)} << int(lkRedLight) << "Connect" << false;
    }

    void connectionStateDisplay() {
        QFETCH(QList<int>, states);
        TForm1& form = MakeForm();
        // Debug off disables raw, and formatted is disabled by hand, so both start disabled: an
        // enabled one must have been enabled by a state.
        Child<QCheckBox>(&form, "cbDebug")->click();
        QVERIFY(!Child<QRadioButton>(&form, "cbRaw")->isEnabled());
        Child<QRadioButton>(&form, "cbWriteFile")->setEnabled(false);
        for (int state : states) {
            form.ShowConnectionState(ConnectionState(state));
        }
        QTEST(int(Child<TComLed>(&form, "ComLed1")->Kind()), "lamp");
        QTEST(Child<QPushButton>(&form, "btnStart")->text(), "caption");
        QTEST(Child<QRadioButton>(&form, "cbRaw")->isEnabled(), "modesEnabled");
        QTEST(Child<QRadioButton>(&form, "cbWriteFile")->isEnabled(), "modesEnabled");
    }

    void statusLabelShowsWholeText() {
        TForm1& form = MakeForm();
        form.show();
        auto* label4 = Child<QLabel>(&form, "Label4");
        const QString sending = QStringLiteral("Sending email...");
        form.ShowEmailStatus(sending);
        QCOMPARE(label4->text(), sending);
        // The label is wide enough for the whole text instead of cutting it.
        QVERIFY(label4->width() >= label4->fontMetrics().horizontalAdvance(sending));
        form.ShowEmailStatus(QString());
        QCOMPARE(label4->text(), QString());
    }

    void watchdogButtonOpensWindowBesideMain() {
        TForm1& form = MakeForm();
        auto* form2 = new TForm2(m_settings, form.WatchdogHost(), m_clock, &form);
        form.SetWatchdogWindow(form2);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        Child<QPushButton>(&form, "Button3")->click();
        QVERIFY(form2->isVisible());
        QVERIFY(form2->windowModality() != Qt::NonModal);
        // Opens offset 10 pixels right and down from the main window's frame.
        QCOMPARE(form2->frameGeometry().topLeft(), form.frameGeometry().topLeft() + QPoint(10, 10));
        form2->reject();
    }

    void trayMenuAndButtons() {
        TForm1& form = MakeForm();
        QMenu& menu = form.Tray().PopupMenu1();
        const QList<QAction*> items = menu.actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QStringLiteral("Restore Tallycord"));
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[2]->text(), QStringLiteral("Close Tallycord"));
        // The menu has no default action, and the icon is hidden while the window is not in the
        // tray.
        QVERIFY(!menu.defaultAction());
        QVERIFY(!form.Tray().IconVisible());

        // The right button opens the context menu; the left one opens the same menu.
        QCOMPARE(form.Tray().Icon().contextMenu(), &menu);
        // A double click opens nothing; a single click opens the same menu as the right button.
        Q_EMIT form.Tray().Icon().activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!menu.isVisible());
        Q_EMIT form.Tray().Icon().activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(menu.isVisible());
        menu.close();
    }

    void minimiseWithoutTray_data() {
        QTest::addColumn<bool>("startMinimized");
        QTest::newRow("minimise button") << false;
        QTest::newRow("start minimised") << true;
    }

    void minimiseWithoutTray() {
        QFETCH(bool, startMinimized);
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QSKIP("this desktop has a notification area; the fallback applies only without one");
        }
        // Minimize=1 asks for the tray even though there is none here.
        QVERIFY(WriteFile(IniPath(), startMinimized
                                         ? "[ComPort]\r\nMinimize=1\r\nStartMinimized=1\r\n"
                                         : "[ComPort]\r\nMinimize=1\r\n"));
        TForm1& form = MakeForm();
        form.ShowAtStart();
        if (!startMinimized) {
            form.showMinimized();
        }
        // Nothing may hide the window beyond reach: it stays an ordinary minimised window.
        QTest::qWait(300);
        QVERIFY(form.isVisible());
        QVERIFY(form.isMinimized());
        QVERIFY(!form.Tray().IconVisible());
    }

    void minimiseToTray_data() {
        QTest::addColumn<bool>("minimizeToTray");
        QTest::addColumn<bool>("startMinimized");
        QTest::newRow("minimise, to tray") << true << false;
        QTest::newRow("minimise, taskbar") << false << false;
        QTest::newRow("start minimised, to tray") << true << true;
        QTest::newRow("start minimised, taskbar") << false << true;
    }

    void minimiseToTray() {
        QFETCH(bool, minimizeToTray);
        QFETCH(bool, startMinimized);
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            QSKIP("no notification area here (QSystemTrayIcon::isSystemTrayAvailable() is false)");
        }
        // Row values are written as 0 or 1.
        QVERIFY(
            WriteFile(IniPath(), QStringLiteral("[ComPort]\r\nMinimize=%1\r\nStartMinimized=%2\r\n")
                                     .arg(int(minimizeToTray))
                                     .arg(int(startMinimized))
                                     .toLatin1()));
        TForm1& form = MakeForm();
        form.ShowAtStart();
        if (!startMinimized) {
            form.showMinimized();
        }
        if (!minimizeToTray) {
            QTest::qWait(300);
            QVERIFY(form.isVisible() && form.isMinimized());
            QVERIFY(!form.Tray().IconVisible());
            return;
        }
        // To the tray: the window hides and the icon shows.
        QTRY_VERIFY(!form.isVisible() && form.Tray().IconVisible());

        // Restore brings the window back not minimised and hides the icon.
        form.Tray().Restore()->trigger();
        QTRY_VERIFY(form.isVisible());
        QVERIFY(!form.isMinimized());
        QVERIFY(!form.Tray().IconVisible());
    }

    void closeTallycordTogglesThenCloses_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("inTray");
        QTest::newRow("connected") << true << false;
        QTest::newRow("disconnected") << false << false;
        QTest::newRow("connected, window hidden in the tray") << true << true;
    }

    void closeTallycordTogglesThenCloses() {
        QFETCH(bool, connected);
        QVERIFY(WriteFile(
            IniPath(), "[ComPort]\r\nPort=" + m_dir->filePath("no-such-device").toUtf8() + "\r\n"));
        TForm1& form = MakeForm();
        form.show();
        QFETCH(bool, inTray);
        if (connected) {
            Child<QPushButton>(&form, "btnStart")->click();
        }
        if (inTray) {
            // Hidden, as when the window sits in the tray.
            form.hide();
        }

        // The first effect is a toggle of the connection; closing follows.
        form.Tray().CloseTallycord()->trigger();
        QCOMPARE(form.Logic().ComPort().Connected(), !connected);
        // The settings file is written once every secret's store has answered.
        QTRY_VERIFY_WITH_TIMEOUT(ReadFile(IniPath()).contains("\r\nSubject="), 20000);
        QTRY_VERIFY(!form.isVisible());
    }

    void closeTallycordWaitsForOpenErrorBox() {
        // The same path as ExePath, given explicitly.
        TForm1& form = MakeForm(m_dir->filePath(QStringLiteral("Tallycord")));
        form.show();
        // Opening throws, so Close Tallycord toggling a disconnected port opens an error box.
        form.Logic().ComPort().OnBeforeOpen = [] {
            throw Exception(QStringLiteral("Access is denied"));
        };

        form.Tray().CloseTallycord()->trigger();
        QMessageBox* box = VisibleWindow<QMessageBox>();
        QVERIFY(box);
        QVERIFY(box->text().endsWith(QStringLiteral("COM port is probably in use.")));
        // The close waits while the box is open: the window stays and no settings file is written.
        QTest::qWait(500);
        QVERIFY(form.isVisible());
        QVERIFY(!QFile::exists(IniPath()));

        // Dismissing the box lets the close go on to the save.
        box->accept();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 20000);
        QVERIFY(QFile::exists(IniPath()));
    }

    // The entry is the record: the box writes and removes it, and shows what is there at start.
    void startWithTheSystem() {
        // The autostart entry under the XDG_CONFIG_HOME that init pointed at the scratch folder.
        const QString entry = m_dir->filePath(QStringLiteral("config/autostart/tallycord.desktop"));
        // A settings path with blanks and a percent sign, to check quoting in the entry.
        const QString settingsFile = m_dir->filePath(QStringLiteral("line 1 at 100%.ini"));
        // Builds a fresh form on that settings file and returns its check box, which shows what is
        // on disk at creation.
        auto makeForm = [&] {
            m_form.reset();
            m_settings = SettingsModel{};
            m_form = std::make_unique<TForm1>(m_settings, m_clock,
                                              SettingsLocation(ExePath(), settingsFile));
            return Child<QCheckBox>(m_form.get(), "cbStartWithSystem");
        };
        QCheckBox* box = makeForm();
        QCOMPARE(box->text(), QStringLiteral("Start with the system"));
        // Its place, grown to the right where the font needs more than the layout's width.
        QCOMPARE(box->geometry().topLeft(), QPoint(20, 283));
        QCOMPARE(box->height(), 17);
        QCOMPARE(box->width(), std::max(125, box->sizeHint().width()));
        QVERIFY(!box->isChecked());

        box->click();
        QVERIFY(box->isChecked());
        // The path is quoted for its blanks, and the percent sign is doubled, as desktop entry
        // Exec lines require.
        const QByteArray exec = "\nExec=" + QCoreApplication::applicationFilePath().toUtf8() +
                                " --settings \"" + m_dir->path().toUtf8() +
                                "/line 1 at 100%%.ini\"\n";
        QVERIFY2(ReadFile(entry).contains(exec), ReadFile(entry).constData());

        box = makeForm();
        QVERIFY(box->isChecked());
        box->click();
        QVERIFY(!box->isChecked());
        // Unchecking deletes the entry, and a new form then shows the box unchecked.
        QVERIFY(!QFile::exists(entry));
        box = makeForm();
        QVERIFY(!box->isChecked());
    }

    // A failed change shows the error, and the box what is really there.
    void startWithTheSystemCannotWrite() {
        // A plain file where the config folder should be blocks creating the autostart folder.
        QVERIFY(WriteFile(m_dir->filePath(QStringLiteral("config")), "not a folder"));
        TForm1& form = MakeForm();
        auto* box = Child<QCheckBox>(&form, "cbStartWithSystem");
        box->click();
        QTRY_COMPARE(GeneralErrorBox::OpenCount(), 1);
        // The box shows the state on disk, unchecked.
        QVERIFY(!box->isChecked());
        auto* error = VisibleWindow<QMessageBox>();
        QVERIFY(error);
        QVERIFY(error->text().startsWith(QStringLiteral("Unable to write to ") +
                                         m_dir->filePath(QStringLiteral("config"))));
        error->close();
    }

private:
    // Default executable path for every form; the settings file and the default output file are
    // found beside it.
    QString ExePath() const { return m_dir->filePath(QStringLiteral("Tallycord")); }
    QString IniPath() const { return m_dir->filePath(QStringLiteral("Tallycord.ini")); }

    // Replaces any earlier form. The returned reference stays good until the next MakeForm or
    // cleanup.
    TForm1& MakeForm(const QString& executablePath = QString()) {
        m_form = std::make_unique<TForm1>(m_settings, m_clock,
                                          executablePath.isEmpty() ? ExePath() : executablePath);
        return *m_form;
    }

    // Starts a pty pair in the scratch folder. Tests write to one end with Write and point the
    // form at DevicePath.
    bool StartPair() {
        m_pair = std::make_unique<SocatPair>(m_dir->path(), QStringLiteral("tc"));
        return m_pair->Start();
    }

    // Formatted mode on the pty pair, no time stamp, into `out`.
    bool WriteFormattedIni(const QString& out) {
        // Needs StartPair first, since the port is the pair's device path.
        return WriteFile(IniPath(), "[ComPort]\r\nPort=" + m_pair->DevicePath().toUtf8() +
                                        "\r\nRaw=0\r\nWriteFile=1\r\nTime=0\r\nDataFile=" +
                                        out.toUtf8() + "\r\n");
    }

    // Text of the debug window. Lines the sink still holds are not in it until they are flushed,
    // hence the polling checks.
    static QString Memo(TForm1& form) {
        return Child<QPlainTextEdit>(&form, "memo")->toPlainText();
    }

    // Scratch folder for one test, made in init and released last in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Model every form of the test reads and writes; tests set and inspect it directly.
    SettingsModel m_settings;
    FixedClock m_clock;
    std::unique_ptr<SocatPair> m_pair;
    // Declared last, so it is destroyed first when the test object goes, before the pair and the
    // folder.
    std::unique_ptr<TForm1> m_form;
};

// Creates the application object and runs every private slot as a test, with init and cleanup
// around each.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
