// The port's own keys in the settings file.
#include "serial/TComPort.h"
#include "settings/IniFile.h"

#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Same recorder as in the settings tests. Each anonymous namespace keeps its own copy local to its
// file.
struct ErrorLog {
    std::vector<ComPortError> errors;
    void Attach(TComPort& port) {
        port.OnException = [this](ComPortError error, const QString&, int64_t, const QString&) {
            errors.push_back(error);
        };
    }
};

}  // namespace

// QTest calls init before every test function and before every data row, so each one gets a fresh
// temporary folder.
class ComPortStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void saveWritesBasicKeysInOrder();
    void saveCustomRate();
    void saveIntoExistingFileKeepsOtherLines();
    void saveFailureGoesToHookOnly();
    void saveWithoutBasicGroupWritesNothing();
    void load_data();
    void load();
    void loadMissingFileChangesNothing();
    void loadUsesSectionOfPortName();
    void saveThenLoadRoundTrip();

private:
    // The file does not exist at the start of a test unless that test writes it.
    QString IniPath() const { return m_dir->filePath(QStringLiteral("Tallycord.ini")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Replacing the pointer destroys the previous QTemporaryDir, which removes that folder and its
// files.
void ComPortStoreTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A port with no object name writes under [ComPort]. With the default stored set, exactly these
// six keys are written in this order, with CRLF line ends. CustomBaudRate is left out while the
// rate is not Custom.
void ComPortStoreTest::saveWritesBasicKeysInOrder() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setPort(QStringLiteral("/dev/ttyUSB0"));
    port.SavePortSettings(IniPath());
    QVERIFY(log.errors.empty());
    QCOMPARE(ReadFile(IniPath()),
             QByteArray("[ComPort]\r\nPort=/dev/ttyUSB0\r\nBaudRate=9600\r\nStopBits=1\r\n"
                        "DataBits=8\r\nParity=None\r\nFlowControl=None\r\n"));
}

// With brCustom, CustomBaudRate follows BaudRate=Custom. The flow preset is written under the name
// derived from the fields, and XON/XOFF in alone gives Custom.
void ComPortStoreTest::saveCustomRate() {
    TComPort port;
    port.setPort(QStringLiteral("COM3"));
    port.setBaudRate(TBaudRate::brCustom);
    port.setCustomBaudRate(250000);
    port.setStopBits(TStopBits::sbOne5StopBits);
    port.setDataBits(TDataBits::dbSeven);
    port.Parity().setBits(TParityBits::prMark);
    port.FlowControl().setXonXoffIn(true);  // reads as the preset Custom
    port.SavePortSettings(IniPath());
    QCOMPARE(ReadFile(IniPath()),
             QByteArray("[ComPort]\r\nPort=COM3\r\nBaudRate=Custom\r\nCustomBaudRate=250000\r\n"
                        "StopBits=1.5\r\nDataBits=7\r\nParity=Mark\r\nFlowControl=Custom\r\n"));
}

// The file already holds a lowercase baudrate key, yet BaudRate reads back as 57600. The unrelated
// key Debug and the [Mail] section survive, and Port is added with the default name.
void ComPortStoreTest::saveIntoExistingFileKeepsOtherLines() {
    QVERIFY(WriteFile(IniPath(), "[ComPort]\r\nDebug=0\r\nbaudrate=110\r\n[Mail]\r\nTo=x\r\n"));
    TComPort port;
    port.setBaudRate(TBaudRate::br57600);
    port.SavePortSettings(IniPath());
    IniFile ini(IniPath());
    QCOMPARE(ini.ReadString("ComPort", "BaudRate", ""), QStringLiteral("57600"));
    QCOMPARE(ini.ReadString("ComPort", "Debug", ""), QStringLiteral("0"));
    QCOMPARE(ini.ReadString("Mail", "To", ""), QStringLiteral("x"));
    QCOMPARE(ini.ReadString("ComPort", "Port", ""), TComPort::DefaultPortName());
}

// The target folder does not exist, so the write fails. The failure is reported once, as
// StoreFailed, through the hook only.
void ComPortStoreTest::saveFailureGoesToHookOnly() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.SavePortSettings(m_dir->filePath(QStringLiteral("missing-folder/Tallycord.ini")));
    QCOMPARE(log.errors, std::vector<ComPortError>{ComPortError::StoreFailed});
    // Without a hook the failure is silent.
    TComPort quiet;
    // With no hook set, the same failure returns quietly, and the test passes as long as nothing
    // is thrown.
    quiet.SavePortSettings(m_dir->filePath(QStringLiteral("missing-folder/Tallycord.ini")));
}

// An empty stored set drops spBasic, so no BaudRate key is written and the lookup returns its
// default "absent".
void ComPortStoreTest::saveWithoutBasicGroupWritesNothing() {
    TComPort port;
    port.setStoredProps({});
    port.SavePortSettings(IniPath());
    QCOMPARE(IniFile(IniPath()).ReadString("ComPort", "BaudRate", "absent"),
             QStringLiteral("absent"));
}

// Columns are the file content and then the expected port, rate, custom rate, stop bits, parity
// and flow preset.
void ComPortStoreTest::load_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("customBaudRate");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("flowControl");

    // The port starts at COMX, 57600, custom rate 4800, 2 stop bits, odd parity, XON/XOFF in
    // only (a custom preset); keys that are missing keep those values.
    const int br57600 = int(TBaudRate::br57600);
    const int two = int(TStopBits::sbTwoStopBits);
    const int odd = int(TParityBits::prOdd);
    const int custom = int(TFlowControl::fcCustom);
    QTest::newRow("empty section keeps everything")
        << QByteArray("[ComPort]\r\n") << "COMX" << br57600 << 4800 << two << odd << custom;
    QTest::newRow("BaudRate=19200") << QByteArray("[ComPort]\r\nBaudRate=19200\r\n") << "COMX"
                                    << int(TBaudRate::br19200) << 4800 << two << odd << custom;
    // A key that is present but unreadable takes the parser default of 9600 instead of keeping
    // 57600.
    QTest::newRow("BaudRate=fast") << QByteArray("[ComPort]\r\nBaudRate=fast\r\n") << "COMX"
                                   << int(TBaudRate::br9600) << 4800 << two << odd << custom;
    // Custom with no CustomBaudRate key sets the custom rate to 9600 instead of keeping 4800.
    QTest::newRow("custom without CustomBaudRate")
        << QByteArray("[ComPort]\r\nBaudRate=custom\r\n") << "COMX" << int(TBaudRate::brCustom)
        << 9600 << two << odd << custom;
    QTest::newRow("custom with CustomBaudRate")
        << QByteArray("[ComPort]\r\nBaudRate=Custom\r\nCustomBaudRate=31250\r\n") << "COMX"
        << int(TBaudRate::brCustom) << 31250 << two << odd << custom;
    // CustomBaudRate is read only when BaudRate is Custom.
    QTest::newRow("CustomBaudRate ignored without Custom")
        << QByteArray("[ComPort]\r\nCustomBaudRate=31250\r\n") << "COMX" << br57600 << 4800 << two
        << odd << custom;
    // Section and key names match regardless of case.
    QTest::newRow("names in other case")
        << QByteArray("[comport]\r\nPORT=/dev/ttyACM0\r\nparity=even\r\nstopbits=1\r\n")
        << "/dev/ttyACM0" << br57600 << 4800 << int(TStopBits::sbOneStopBit)
        << int(TParityBits::prEven) << custom;
    // Unknown preset text parses to Custom, and applying Custom rewrites no field, so XON/XOFF in
    // stays on.
    QTest::newRow("FlowControl=xyz leaves the flags")
        << QByteArray("[ComPort]\r\nFlowControl=xyz\r\n") << "COMX" << br57600 << 4800 << two << odd
        << custom;
    QTest::newRow("FlowControl=Hardware")
        << QByteArray("[ComPort]\r\nFlowControl=Hardware\r\n") << "COMX" << br57600 << 4800 << two
        << odd << int(TFlowControl::fcHardware);
    QTest::newRow("another section only") << QByteArray("[Mail]\r\nBaudRate=110\r\n") << "COMX"
                                          << br57600 << 4800 << two << odd << custom;
}

// The starting values differ from every default, so a key that is not read shows up as unchanged.
// XON/XOFF in is checked only when Custom is expected, since a real preset rewrites it.
void ComPortStoreTest::load() {
    QFETCH(QByteArray, file);
    QFETCH(QString, port);
    QFETCH(int, baudRate);
    QFETCH(int, customBaudRate);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(int, flowControl);

    QVERIFY(WriteFile(IniPath(), file));
    TComPort comPort;
    ErrorLog log;
    log.Attach(comPort);
    comPort.setPort(QStringLiteral("COMX"));
    comPort.setBaudRate(TBaudRate::br57600);
    comPort.setCustomBaudRate(4800);
    comPort.setStopBits(TStopBits::sbTwoStopBits);
    comPort.Parity().setBits(TParityBits::prOdd);
    comPort.FlowControl().setXonXoffIn(true);

    comPort.LoadPortSettings(IniPath());
    QVERIFY(log.errors.empty());
    QCOMPARE(comPort.Port(), port);
    QCOMPARE(int(comPort.BaudRate()), baudRate);
    QCOMPARE(comPort.CustomBaudRate(), customBaudRate);
    QCOMPARE(int(comPort.StopBits()), stopBits);
    QCOMPARE(int(comPort.Parity().Bits()), parity);
    QCOMPARE(int(comPort.FlowControl().FlowControl()), flowControl);
    if (flowControl == int(TFlowControl::fcCustom)) {
        QVERIFY(comPort.FlowControl().XonXoffIn());
    }
}

// Loading a missing file reports nothing, changes nothing and does not create the file.
void ComPortStoreTest::loadMissingFileChangesNothing() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setBaudRate(TBaudRate::br300);
    port.LoadPortSettings(IniPath());
    QVERIFY(log.errors.empty());
    QCOMPARE(port.BaudRate(), TBaudRate::br300);
    QCOMPARE(port.Port(), TComPort::DefaultPortName());
    QVERIFY(!QFile::exists(IniPath()));
}

// The object name picks the section, so [SecondPort] is read and the 110 under [ComPort] is
// ignored.
void ComPortStoreTest::loadUsesSectionOfPortName() {
    QVERIFY(
        WriteFile(IniPath(), "[ComPort]\r\nBaudRate=110\r\n[SecondPort]\r\nBaudRate=115200\r\n"));
    TComPort port;
    port.setObjectName(QStringLiteral("SecondPort"));
    port.LoadPortSettings(IniPath());
    QCOMPARE(port.BaudRate(), TBaudRate::br115200);
}

// Every basic key comes back equal. The Software preset survives because loading reapplies it to
// the fields.
void ComPortStoreTest::saveThenLoadRoundTrip() {
    TComPort saved;
    saved.setPort(QStringLiteral("/dev/ttyS3"));
    saved.setBaudRate(TBaudRate::br256000);
    saved.setStopBits(TStopBits::sbTwoStopBits);
    saved.setDataBits(TDataBits::dbSix);
    saved.Parity().setBits(TParityBits::prSpace);
    saved.FlowControl().setFlowControl(TFlowControl::fcSoftware);
    saved.SavePortSettings(IniPath());

    TComPort loaded;
    loaded.LoadPortSettings(IniPath());
    QCOMPARE(loaded.Port(), saved.Port());
    QCOMPARE(loaded.BaudRate(), saved.BaudRate());
    QCOMPARE(loaded.StopBits(), saved.StopBits());
    QCOMPARE(loaded.DataBits(), saved.DataBits());
    QCOMPARE(loaded.Parity().Bits(), saved.Parity().Bits());
    QCOMPARE(loaded.FlowControl().FlowControl(), TFlowControl::fcSoftware);
}

QTEST_GUILESS_MAIN(ComPortStoreTest)
#include "tst_comport_store.moc"
