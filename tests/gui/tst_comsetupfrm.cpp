/*
 * Tests the serial setup dialog TComSetupFrm and its six TComComboBox boxes, each bound to one
 * TComPort property. They cover layout, item lists, port name sorting, the values shown, and when
 * picks reach the port. ShowPortSetup opens the dialog window-modal over m_window and returns at
 * once. Tests drive it with key and mouse clicks, press OK or Cancel, and wait in Gone for it to
 * be deleted. Pty provides real devices for connected-port cases, and RecordingPort logs each
 * configuration step.
 */
#include "gui/TComComboBox.h"
#include "gui/TComSetupFrm.h"
#include "serial/ComPortList.h"
#include "serial/ComPortText.h"
#include "serial/TComPort.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo terminal standing in for a serial device. The test keeps its own end of the
// device side open, so the pair stays up while the port closes and reopens it.
class Pty {
public:
    Pty() {
        char name[256] = {};
        // openpty writes the device side's name into name; on failure m_path stays empty, which
        // IsOpen reports and the destructor uses to skip closing.
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
            m_path = QString::fromLocal8Bit(name);
        }
    }
    ~Pty() {
        if (!m_path.isEmpty()) {
            ::close(m_slave);
            ::close(m_master);
        }
    }
    // Copies would close the same two descriptors twice.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool IsOpen() const { return !m_path.isEmpty(); }
    const QString& Path() const { return m_path; }

    // The line speed the device is set to.
    speed_t Speed() const {
        termios settings{};
        ::tcgetattr(m_slave, &settings);
        // Reads the output speed from the device side's current termios settings, as a constant
        // such as B9600.
        return ::cfgetospeed(&settings);
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

// Records each part of the device configuration as it is put into effect.
class RecordingPort : public TComPort {
public:
    // Filled in the order the port reports each part; tests clear it before the step they check.
    std::vector<DevicePart> parts;

protected:
    void DeviceConfigured(DevicePart part) override { parts.push_back(part); }
};

// The three parts one full device configuration applies, in the order the port reports them.
const std::vector<TComPort::DevicePart> OneConfiguration{TComPort::DevicePart::QueueSizes,
                                                         TComPort::DevicePart::LineSettings,
                                                         TComPort::DevicePart::Timeouts};

// Everything the dialog can touch, plus the flow-control flags and the custom speed that it
// must leave alone.
QStringList Describe(const TComPort& port) {
    // CustomBaudRate and the separate flow flags are listed so a test sees if the dialog touches
    // them. Flags prints OutCTSFlow, ControlRTS, XonXoffIn and XonXoffOut; for software flow that
    // gives 0 Disable 1 1.
    const TComFlowControl& flow = port.FlowControl();
    return {
        QStringLiteral("Port=") + port.Port(),
        QStringLiteral("BaudRate=") + ToText(port.BaudRate()),
        QStringLiteral("CustomBaudRate=") + QString::number(port.CustomBaudRate()),
        QStringLiteral("DataBits=") + ToText(port.DataBits()),
        QStringLiteral("StopBits=") + ToText(port.StopBits()),
        QStringLiteral("Parity=") + ToText(port.Parity().Bits()),
        QStringLiteral("FlowControl=") + ToText(flow.FlowControl()),
        QStringLiteral("Flags=%1 %2 %3 %4")
            .arg(flow.OutCTSFlow())
            .arg(ToText(flow.ControlRTS()))
            .arg(flow.XonXoffIn())
            .arg(flow.XonXoffOut()),
    };
}

// Chooses an item as the user would, with the arrow keys, which raises the box's pick.
void Pick(TComComboBox* box, const QString& text) {
    // The text must match an item exactly. Each key step selects the next item as a user pick, so
    // every item passed on the way is picked too.
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    while (box->currentIndex() != target) {
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
}

// Adds names to the port box's items as if the system listed them, then selects the port's
// value again, as the dialog does after giving the boxes their port.
void AsIfListed(TComSetupFrm* dialog, const QStringList& ports) {
    // Combo(1) is the port box; the names are added after whatever items it already lists.
    dialog->Combo(1)->addItems(ports);
    dialog->Combo(1)->SelectPortValue();
}

// XonXoffInOnly keeps fcNone but sets one software flag, a mix no preset matches, so the flow box
// shows Custom.
enum class Flow { None, Hardware, Software, XonXoffInOnly };

void SetFlow(TComPort& port, Flow flow) {
    switch (flow) {
        case Flow::None:
            port.FlowControl().setFlowControl(TFlowControl::fcNone);
            break;
        case Flow::Hardware:
            port.FlowControl().setFlowControl(TFlowControl::fcHardware);
            break;
        case Flow::Software:
            port.FlowControl().setFlowControl(TFlowControl::fcSoftware);
            break;
        case Flow::XonXoffInOnly:
            port.FlowControl().setFlowControl(TFlowControl::fcNone);
            port.FlowControl().setXonXoffIn(true);
            break;
    }
}

// The current text of the six boxes in dialog order: port, baud rate, data bits, stop bits,
// parity, flow control.
QStringList Shown(const TComSetupFrm* dialog) {
    QStringList texts;
    for (int number = 1; number <= 6; ++number) {
        texts << dialog->Combo(number)->Text();
    }
    return texts;
}

}  // namespace

Q_DECLARE_METATYPE(TComProperty)
Q_DECLARE_METATYPE(TBaudRate)
Q_DECLARE_METATYPE(TDataBits)
Q_DECLARE_METATYPE(TStopBits)
Q_DECLARE_METATYPE(TParityBits)
Q_DECLARE_METATYPE(Flow)

class TestComSetupFrm : public QObject {
    Q_OBJECT

private:
    QWidget m_window;  // the main window the dialog is modal over

    // The dialog deletes itself after closing, so callers keep the result in a QPointer and check
    // it through Gone.
    TComSetupFrm* Show(TComPort& port) {
        TComSetupFrm* dialog = ShowPortSetup(port, &m_window);
        return dialog;
    }

    // Button1 is OK and Button2 is Cancel, as layout checks by caption.
    static void Ok(TComSetupFrm* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button1")),
                          Qt::LeftButton);
    }

    static void Cancel(TComSetupFrm* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("Button2")),
                          Qt::LeftButton);
    }

    // The dialog is gone once the event loop has had a turn after closing it.
    static bool Gone(QPointer<TComSetupFrm> dialog) {
        // Processes events for up to 5 s until the QPointer turns null, which happens when the
        // dialog is deleted.
        return QTest::qWaitFor([&dialog] { return dialog.isNull(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase();
    void layout();
    void opensWindowModalAndReturns();
    void items_data();
    void items();
    void portListSorted_data();
    void portListSorted();
    void textSelectsWithoutRegardToCase();
    void autoApplyWritesEachPick();
    void showsCurrentValuesAndOkWithoutChange_data();
    void showsCurrentValuesAndOkWithoutChange();
    void picksReachPortOnlyOnOk_data();
    void picksReachPortOnlyOnOk();
    void cancelCloseBoxAndEscapeChangeNothing_data();
    void cancelCloseBoxAndEscapeChangeNothing();
    void connectedPortConfiguredOnceOnOk();
    void connectedPortMovesToNewDeviceFirst();
    void unlistedPortKeptThroughOk();
    void typedNameApplied_data();
    void typedNameApplied();
    void linksShowTheirDevice();
    void portDestroyedWhileOpen();
};

// The parent window must be shown and exposed before any dialog opens modal over it.
void TestComSetupFrm::initTestCase() {
    m_window.resize(400, 300);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestComSetupFrm::layout() {
    TComPort port;
    QPointer<TComSetupFrm> dialog = Show(port);
    QCOMPARE(dialog->objectName(), QStringLiteral("ComSetupFrm"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Setup"));
    // Minimum and maximum equal the size, so the dialog cannot be resized.
    QCOMPARE(dialog->size(), QSize(231, 216));
    QCOMPARE(dialog->minimumSize(), QSize(231, 216));
    QCOMPARE(dialog->maximumSize(), QSize(231, 216));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowMinMaxButtonsHint));

    auto* group = dialog->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    QVERIFY(group);
    QCOMPARE(group->title(), QStringLiteral(" Settings "));
    QCOMPARE(group->geometry(), QRect(8, 8, 217, 169));

    const QStringList captions{"Port",      "Baud rate", "Data bits",
                               "Stop bits", "Parity",    "Flow control"};
    for (int number = 1; number <= 6; ++number) {
        const int row = number - 1;
        auto* label = group->findChild<QLabel*>(QStringLiteral("Label%1").arg(number));
        QVERIFY(label);
        QCOMPARE(label->text(), captions[row]);
        // Rows are 24 pixels apart: label N sits at y = 24 + 24 × (N − 1) and its box at y = 16 +
        // 24 × (N − 1), so the data bits row has its label at 72 and its box at 64.
        QCOMPARE(label->pos(), QPoint(8, 24 + 24 * row));
        TComComboBox* box = dialog->Combo(number);
        QCOMPARE(box->objectName(), QStringLiteral("Combo%1").arg(number));
        QCOMPARE(box->parentWidget(), group);
        QCOMPARE(box->geometry(), QRect(80, 16 + 24 * row, 129, 21));
        QCOMPARE(box->isEditable(), number == 1);  // a port name can also be typed
        QVERIFY(!box->AutoApply());
    }
    // The port box has focus when the dialog opens.
    QCOMPARE(dialog->focusWidget(), dialog->Combo(1));

    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("Button2"));
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->geometry(), QRect(70, 184, 75, 25));
    QVERIFY(ok->isDefault());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QCOMPARE(cancel->geometry(), QRect(150, 184, 75, 25));
    QVERIFY(!cancel->isDefault());

    // Tab order: the six boxes, OK, Cancel; the port box's typing field is part of its box.
    QList<QWidget*> order;
    QWidget* next = dialog->Combo(1);
    // Walks the focus chain once around, from the port box back to it, keeping only widgets that
    // take Tab focus.
    do {
        if ((next->focusPolicy() & Qt::TabFocus) && next != dialog->Combo(1)->lineEdit()) {
            order << next;
        }
        next = next->nextInFocusChain();
    } while (next != dialog->Combo(1));
    const QList<QWidget*> expected{dialog->Combo(1),
                                   dialog->Combo(2),
                                   dialog->Combo(3),
                                   dialog->Combo(4),
                                   dialog->Combo(5),
                                   dialog->Combo(6),
                                   ok,
                                   cancel};
    QCOMPARE(order, expected);

    Cancel(dialog);
    QVERIFY(Gone(dialog));
}

void TestComSetupFrm::opensWindowModalAndReturns() {
    TComPort port;
    QPointer<TComSetupFrm> dialog = Show(port);  // returns while the dialog is still open
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), &m_window);
    QCOMPARE(dialog->ComPort(), &port);
    // Closing the window instead of pressing a button still leads to deletion.
    dialog->close();
    QVERIFY(Gone(dialog));
}

void TestComSetupFrm::items_data() {
    QTest::addColumn<TComProperty>("property");
    QTest::addColumn<QStringList>("expected");

    // The expected port items depend on the machine: its system ports plus the links found under
    // /dev/serial/by-id, sorted by SortPortNames.
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        ports << info.systemLocation();
    }
    ports << ListSerialLinks(QStringLiteral("/dev/serial/by-id"));
    SortPortNames(ports);

    // cpNone gives an empty box.
    QTest::newRow("none") << TComProperty::cpNone << QStringList{};
    QTest::newRow("port") << TComProperty::cpPort << ports;
    QTest::newRow("baud rate") << TComProperty::cpBaudRate
                               << QStringList{"Custom", "110",    "300",    "600",
                                              "1200",   "2400",   "4800",   "9600",
                                              "14400",  "19200",  "38400",  "56000",
                                              "57600",  "115200", "128000", "256000"};
    QTest::newRow("data bits") << TComProperty::cpDataBits << QStringList{"5", "6", "7", "8"};
    QTest::newRow("stop bits") << TComProperty::cpStopBits << QStringList{"1", "1.5", "2"};
    QTest::newRow("parity") << TComProperty::cpParity
                            << QStringList{"None", "Odd", "Even", "Mark", "Space"};
    QTest::newRow("flow control") << TComProperty::cpFlowControl
                                  << QStringList{"Hardware", "Software", "None", "Custom"};
}

void TestComSetupFrm::items() {
    QFETCH(TComProperty, property);
    QFETCH(QStringList, expected);

    TComComboBox box;
    box.setComProperty(TComProperty::cpBaudRate);  // refilling replaces the old items
    box.setComProperty(property);
    QStringList shown;
    for (int i = 0; i < box.count(); ++i) {
        shown << box.itemText(i);
    }
    QCOMPARE(shown, expected);
    // Without a port the first item is selected.
    QCOMPARE(box.currentIndex(), expected.isEmpty() ? -1 : 0);
    QCOMPARE(box.Text(), expected.value(0));
}

void TestComSetupFrm::portListSorted_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");
    // Sorting compares text, not numbers: COM10 precedes COM3 because 1 sorts before 3, and case
    // is ignored, so com2 still follows COM10.
    QTest::newRow("numbers as text")
        << QStringList{"COM3", "COM10", "COM1"} << QStringList{"COM1", "COM10", "COM3"};
    QTest::newRow("case ignored") << QStringList{"com2", "COM10", "Com1"}
                                  << QStringList{"Com1", "COM10", "com2"};
    QTest::newRow("device paths") << QStringList{"/dev/ttyUSB0", "/dev/ttyS10", "/dev/ttyACM0",
                                                 "/dev/ttyS2"}
                                  << QStringList{"/dev/ttyACM0", "/dev/ttyS10", "/dev/ttyS2",
                                                 "/dev/ttyUSB0"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestComSetupFrm::portListSorted() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    SortPortNames(names);
    QCOMPARE(names, sorted);

    QStringList listed{"left over"};
    // ListComPorts replaces the list's content rather than appending to it, and returns it already
    // sorted.
    ListComPorts(listed);
    QVERIFY(!listed.contains("left over"));
    QStringList resorted = listed;
    SortPortNames(resorted);
    QCOMPARE(listed, resorted);
}

void TestComSetupFrm::textSelectsWithoutRegardToCase() {
    TComComboBox box;
    box.setComProperty(TComProperty::cpParity);
    // Matching ignores case and selects the item's own spelling.
    box.setText("even");
    QCOMPARE(box.Text(), QStringLiteral("Even"));
    box.setText("Xon");  // not an item: nothing changes
    QCOMPARE(box.Text(), QStringLiteral("Even"));
}

// Outside the dialog a box can apply each pick at once; a selection by the program is no pick.
void TestComSetupFrm::autoApplyWritesEachPick() {
    TComPort port;
    TComComboBox box;
    box.setComProperty(TComProperty::cpStopBits);
    box.setComPort(&port);
    box.setAutoApply(true);
    // setText is a selection by the program, so the port keeps its default of one stop bit.
    box.setText("2");
    QCOMPARE(port.StopBits(), TStopBits::sbOneStopBit);
    box.setText("1");
    // From 1, a single Down key reaches 1.5; that pick is written to the port at once.
    Pick(&box, "1.5");
    QCOMPARE(port.StopBits(), TStopBits::sbOne5StopBits);
}

void TestComSetupFrm::showsCurrentValuesAndOkWithoutChange_data() {
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<TBaudRate>("baudRate");
    QTest::addColumn<TDataBits>("dataBits");
    QTest::addColumn<TStopBits>("stopBits");
    QTest::addColumn<TParityBits>("parity");
    QTest::addColumn<Flow>("flow");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("portAfterOk");

    // Each row sets the port, lists names in the port box, and gives the six texts to show and the
    // port name after OK; every other described value must survive OK unchanged.
    QTest::newRow("defaults") << "COM1" << QStringList{"COM1", "COM3"} << TBaudRate::br9600
                              << TDataBits::dbEight << TStopBits::sbOneStopBit
                              << TParityBits::prNone << Flow::None
                              << QStringList{"COM1", "9600", "8", "1", "None", "None"} << "COM1";
    // The port box keeps the name as the port has it.
    QTest::newRow("changed, name in other case")
        << "com3" << QStringList{"COM1", "COM3"} << TBaudRate::br115200 << TDataBits::dbSeven
        << TStopBits::sbTwoStopBits << TParityBits::prEven << Flow::Hardware
        << QStringList{"com3", "115200", "7", "2", "Even", "Hardware"} << "com3";
    QTest::newRow("custom speed, software")
        << "COM1" << QStringList{"COM1"} << TBaudRate::brCustom << TDataBits::dbFive
        << TStopBits::sbOne5StopBits << TParityBits::prSpace << Flow::Software
        << QStringList{"COM1", "Custom", "5", "1.5", "Space", "Software"} << "COM1";
    QTest::newRow("flags outside every preset")
        << "COM1" << QStringList{"COM1"} << TBaudRate::br9600 << TDataBits::dbEight
        << TStopBits::sbOneStopBit << TParityBits::prNone << Flow::XonXoffInOnly
        << QStringList{"COM1", "9600", "8", "1", "None", "Custom"} << "COM1";
    // A name the system does not list is shown and kept.
    QTest::newRow("unlisted port")
        << "/nonexistent/tallycord-setup" << QStringList{"COM1"} << TBaudRate::br9600
        << TDataBits::dbEight << TStopBits::sbOneStopBit << TParityBits::prNone << Flow::None
        << QStringList{"/nonexistent/tallycord-setup", "9600", "8", "1", "None", "None"}
        << "/nonexistent/tallycord-setup";
}

void TestComSetupFrm::showsCurrentValuesAndOkWithoutChange() {
    QFETCH(QString, portName);
    QFETCH(QStringList, listed);
    QFETCH(TBaudRate, baudRate);
    QFETCH(TDataBits, dataBits);
    QFETCH(TStopBits, stopBits);
    QFETCH(TParityBits, parity);
    QFETCH(Flow, flow);
    QFETCH(QStringList, shown);
    QFETCH(QString, portAfterOk);

    TComPort port;
    port.setPort(portName);
    port.setBaudRate(baudRate);
    // Each row sets a custom speed of 4800, so Describe shows it if OK writes CustomBaudRate.
    port.setCustomBaudRate(4800);
    port.setDataBits(dataBits);
    port.setStopBits(stopBits);
    port.Parity().setBits(parity);
    SetFlow(port, flow);

    QPointer<TComSetupFrm> dialog = Show(port);
    AsIfListed(dialog, listed);
    QCOMPARE(Shown(dialog), shown);

    // OK without a pick may change the port name only, and in these rows it keeps it as well.
    QStringList expected = Describe(port);
    expected[0] = QStringLiteral("Port=") + portAfterOk;
    Ok(dialog);
    QCOMPARE(Describe(port), expected);
    QVERIFY(Gone(dialog));
}

void TestComSetupFrm::picksReachPortOnlyOnOk_data() {
    QTest::addColumn<Flow>("flow");
    QTest::addColumn<QStringList>("picks");  // per box; empty: not touched
    QTest::addColumn<QStringList>("after");

    // Software flow sets both XonXoff flags, giving Flags=0 Disable 1 1; CustomBaudRate stays 9600
    // in every row because none sets it.
    QTest::newRow("every box")
        << Flow::None << QStringList{"COM7", "19200", "7", "2", "Odd", "Software"}
        << QStringList{
               "Port=COM7",  "BaudRate=19200", "CustomBaudRate=9600",  "DataBits=7",
               "StopBits=2", "Parity=Odd",     "FlowControl=Software", "Flags=0 Disable 1 1"};
    // Custom speed runs at CustomBaudRate, which the dialog does not touch.
    QTest::newRow("custom speed") << Flow::None << QStringList{"", "Custom", "", "", "", ""}
                                  << QStringList{"Port=COM1",           "BaudRate=Custom",
                                                 "CustomBaudRate=9600", "DataBits=8",
                                                 "StopBits=1",          "Parity=None",
                                                 "FlowControl=None",    "Flags=0 Disable 0 0"};
    // The Custom preset changes no flag.
    QTest::newRow("custom flow control")
        << Flow::Hardware << QStringList{"", "", "", "", "", "Custom"}
        << QStringList{
               "Port=COM1",  "BaudRate=9600", "CustomBaudRate=9600",  "DataBits=8",
               "StopBits=1", "Parity=None",   "FlowControl=Hardware", "Flags=1 Handshake 0 0"};
    // Picking None over hardware flow clears the CTS flag and sets RTS to Disable.
    QTest::newRow("hardware to none")
        << Flow::Hardware << QStringList{"", "", "", "", "", "None"}
        << QStringList{"Port=COM1",  "BaudRate=9600", "CustomBaudRate=9600", "DataBits=8",
                       "StopBits=1", "Parity=None",   "FlowControl=None",    "Flags=0 Disable 0 0"};
}

void TestComSetupFrm::picksReachPortOnlyOnOk() {
    QFETCH(Flow, flow);
    QFETCH(QStringList, picks);
    QFETCH(QStringList, after);

    TComPort port;
    port.setPort("COM1");
    SetFlow(port, flow);
    const QStringList before = Describe(port);

    QPointer<TComSetupFrm> dialog = Show(port);
    AsIfListed(dialog, {"COM1", "COM7"});
    for (int number = 1; number <= 6; ++number) {
        // An empty entry leaves that box untouched.
        if (!picks[number - 1].isEmpty()) {
            Pick(dialog->Combo(number), picks[number - 1]);
        }
    }
    QCOMPARE(Describe(port), before);  // nothing reaches the port before OK

    Ok(dialog);
    QCOMPARE(Describe(port), after);
    QVERIFY(Gone(dialog));
}

void TestComSetupFrm::cancelCloseBoxAndEscapeChangeNothing_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("cancel") << false;
    QTest::newRow("close box") << true;
}

void TestComSetupFrm::cancelCloseBoxAndEscapeChangeNothing() {
    QFETCH(bool, closeBox);

    TComPort port;
    port.setPort("COM1");
    const QStringList before = Describe(port);

    QPointer<TComSetupFrm> dialog = Show(port);
    AsIfListed(dialog, {"COM1", "COM7"});
    // Every pick differs from the port's value, so any pick that leaks to the port shows in
    // Describe.
    const QStringList picks{"COM7", "Custom", "5", "2", "Mark", "Hardware"};
    for (int number = 1; number <= 6; ++number) {
        Pick(dialog->Combo(number), picks[number - 1]);
    }

    // Escape is not bound to Cancel: the dialog stays open.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Sent to the dialog and to a box, so neither path closes it.
    QTest::keyClick(dialog->Combo(6), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());

    if (closeBox) {
        dialog->close();
    } else {
        Cancel(dialog);
    }
    QVERIFY(Gone(dialog));
    QCOMPARE(Describe(port), before);
}

void TestComSetupFrm::connectedPortConfiguredOnceOnOk() {
    Pty device;
    QVERIFY(device.IsOpen());
    std::vector<bool> notices;
    TComLink probe;
    probe.OnConn = [&notices](bool onOff) { notices.push_back(onOff); };

    RecordingPort port;
    port.setPort(device.Path());
    port.AttachLink(&probe);
    // Opening configures the device once, at the default 9600.
    port.OpenPort();
    QCOMPARE(port.parts, OneConfiguration);
    QCOMPARE(device.Speed(), speed_t(B9600));
    // Cleared so that only what OK does is recorded.
    port.parts.clear();
    notices.clear();
    const QStringList before = Describe(port);

    QPointer<TComSetupFrm> dialog = Show(port);
    AsIfListed(dialog, {device.Path()});
    Ok(dialog);

    // Nothing changed, yet the device is configured once more, with the same values.
    QCOMPARE(port.parts, OneConfiguration);
    // No connection notice: OK reconfigured the device without closing and reopening the port.
    QVERIFY(notices.empty());
    QCOMPARE(Describe(port), before);
    QVERIFY(port.Connected());
    QVERIFY(Gone(dialog));

    // Several changes reach the device together, in one configuration.
    port.parts.clear();
    dialog = Show(port);
    AsIfListed(dialog, {device.Path()});
    Pick(dialog->Combo(2), "19200");
    Pick(dialog->Combo(3), "7");
    Pick(dialog->Combo(5), "Even");
    // Picks alone configure nothing until OK.
    QVERIFY(port.parts.empty());
    Ok(dialog);
    QCOMPARE(port.parts, OneConfiguration);
    QCOMPARE(device.Speed(), speed_t(B19200));
    QCOMPARE(port.BaudRate(), TBaudRate::br19200);
    QVERIFY(notices.empty());
    QVERIFY(Gone(dialog));
}

// The port name is applied first: the port closes and opens the new device before the other
// values are set, and those reach the new device in one configuration at the end.
void TestComSetupFrm::connectedPortMovesToNewDeviceFirst() {
    Pty first;
    Pty second;
    QVERIFY(first.IsOpen() && second.IsOpen());
    std::vector<bool> notices;
    TComLink probe;
    probe.OnConn = [&notices](bool onOff) { notices.push_back(onOff); };

    RecordingPort port;
    port.setPort(first.Path());
    port.AttachLink(&probe);
    port.OpenPort();
    port.parts.clear();
    notices.clear();
    std::vector<TBaudRate> rateAtOpen;
    // Records the baud rate at each open; a single 9600 shows the new device opened before the new
    // rate was set.
    port.OnBeforeOpen = [&] { rateAtOpen.push_back(port.BaudRate()); };

    QPointer<TComSetupFrm> dialog = Show(port);
    AsIfListed(dialog, {first.Path(), second.Path()});
    Pick(dialog->Combo(1), second.Path());
    Pick(dialog->Combo(2), "38400");
    Ok(dialog);

    // One close and one open notice: the port leaves the first device and opens the second.
    QCOMPARE(notices, (std::vector<bool>{false, true}));
    QCOMPARE(rateAtOpen, std::vector<TBaudRate>{TBaudRate::br9600});
    // The rate and other values then reach the new device in a single configuration.
    QCOMPARE(port.parts, OneConfiguration);
    QCOMPARE(port.Port(), second.Path());
    QVERIFY(port.Connected());
    QCOMPARE(second.Speed(), speed_t(B38400));
    QVERIFY(Gone(dialog));
}

// A pseudo terminal is a working port the system does not list: OK without a change keeps the
// connection on it, rather than moving the port to an empty name.
void TestComSetupFrm::unlistedPortKeptThroughOk() {
    Pty device;
    QVERIFY(device.IsOpen());
    std::vector<bool> notices;
    TComLink probe;
    probe.OnConn = [&notices](bool onOff) { notices.push_back(onOff); };
    TComPort port;
    port.setPort(device.Path());
    port.AttachLink(&probe);
    port.OpenPort();
    notices.clear();

    QPointer<TComSetupFrm> dialog = Show(port);
    // The pty must not be a system port, so the box shows it only because it is the port's own
    // name.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QVERIFY(info.systemLocation() != device.Path());
    }
    QCOMPARE(dialog->Combo(1)->Text(), device.Path());
    Ok(dialog);
    QCOMPARE(port.Port(), device.Path());
    QVERIFY(port.Connected());
    QVERIFY(notices.empty());
    QVERIFY(Gone(dialog));
}

void TestComSetupFrm::typedNameApplied_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("a name") << "/dev/serial/by-id/usb-x-port0"
                            << "/dev/serial/by-id/usb-x-port0";
    // A trailing space is kept, not trimmed.
    QTest::newRow("kept as typed") << "COM12 "
                                   << "COM12 ";
    QTest::newRow("an emptied box changes nothing") << ""
                                                    << "COM1";
}

void TestComSetupFrm::typedNameApplied() {
    QFETCH(QString, typed);
    QFETCH(QString, after);
    TComPort port;
    port.setPort("COM1");
    QPointer<TComSetupFrm> dialog = Show(port);
    AsIfListed(dialog, {"COM1", "COM7"});
    QLineEdit* edit = dialog->Combo(1)->lineEdit();
    const int listed = dialog->Combo(1)->count();
    edit->selectAll();
    // Selecting all and pressing Backspace empties the editable box before typing.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    QCOMPARE(dialog->Combo(1)->count(), listed);  // typing adds no item
    QTest::keyClick(edit, Qt::Key_Return);        // Enter is OK here too
    QVERIFY(Gone(dialog));
    QCOMPARE(port.Port(), after);
}

// Stable names are links to the kernel's devices: the list shows where each one leads, and
// picking one sets the port to the stable name.
void TestComSetupFrm::linksShowTheirDevice() {
    Pty device;
    QVERIFY(device.IsOpen());
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString link = byId.filePath(QStringLiteral("usb-Maker_Meter_42-if00-port0"));
    QVERIFY(QFile::link(device.Path(), link));
    // A link to the pty, a dangling link and a plain file: ListSerialLinks returns only the
    // working link.
    QVERIFY(QFile::link(byId.filePath(QStringLiteral("gone")), byId.filePath("dangling")));
    QVERIFY(QFile(byId.filePath(QStringLiteral("plain"))).open(QIODevice::WriteOnly));
    QCOMPARE(ListSerialLinks(byId.path()), QStringList{link});

    TComPort port;
    port.setPort(device.Path());
    QPointer<TComSetupFrm> dialog = Show(port);
    AsIfListed(dialog, {device.Path(), link});
    TComComboBox* box = dialog->Combo(1);
    // A link's caption is the link, an arrow and the device it leads to; a device's own caption is
    // just its path.
    QCOMPARE(box->ItemCaption(box->findText(link)),
             link + QString::fromUtf8("  → ") + device.Path());
    QCOMPARE(box->ItemCaption(box->findText(device.Path())), device.Path());
    Pick(box, link);
    QCOMPARE(box->Text(), link);
    Ok(dialog);
    // The port takes the link's name, not the device it leads to.
    QCOMPARE(port.Port(), link);
    QVERIFY(Gone(dialog));
}

void TestComSetupFrm::portDestroyedWhileOpen() {
    auto port = std::make_unique<TComPort>();
    port->setBaudRate(TBaudRate::br57600);
    QPointer<TComSetupFrm> dialog = Show(*port);
    QCOMPARE(dialog->Combo(2)->Text(), QStringLiteral("57600"));
    // A pick is still pending when the port goes.
    Pick(dialog->Combo(3), "6");

    // Destroying the port unbinds the dialog and every box; each box falls back to its first item,
    // or to -1 when it is empty.
    port.reset();
    for (int number = 1; number <= 6; ++number) {
        TComComboBox* box = dialog->Combo(number);
        QCOMPARE(box->ComPort(), nullptr);
        QCOMPARE(box->currentIndex(), box->count() > 0 ? 0 : -1);
    }
    QCOMPARE(dialog->ComPort(), nullptr);
    Ok(dialog);  // nothing left to apply to
    QVERIFY(Gone(dialog));
}

QTEST_MAIN(TestComSetupFrm)
#include "tst_comsetupfrm.moc"
