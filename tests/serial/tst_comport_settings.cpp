// Port settings without a device: defaults, text forms, presets, sizes and the refusals.
#include "serial/ComPortText.h"
#include "serial/TComPort.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <vector>

namespace {

// Keeps only the error code of each OnException call and drops the other three arguments, so a
// test can compare the exact sequence of codes. The hook captures this, so the log has to stay
// alive for as long as the port may report through it.
struct ErrorLog {
    std::vector<ComPortError> errors;
    void Attach(TComPort& port) {
        port.OnException = [this](ComPortError error, const QString&, int64_t, const QString&) {
            errors.push_back(error);
        };
    }
};

using TextRoundTrip = std::function<QString(const QString&)>;

// Returns a lambda that parses the text with the parser for the given kind and then turns the enum
// back into its canonical text. A row can therefore name the member it expects by that text. Any
// kind that matches no earlier branch falls through to the RTS parser, so "rts" shares the last
// branch with unknown kinds.
TextRoundTrip RoundTrip(const QString& kind) {
    if (kind == u"baud")
        return [](const QString& t) { return ToText(BaudRateFromText(t)); };
    if (kind == u"stop")
        return [](const QString& t) { return ToText(StopBitsFromText(t)); };
    if (kind == u"data")
        return [](const QString& t) { return ToText(DataBitsFromText(t)); };
    if (kind == u"parity")
        return [](const QString& t) { return ToText(ParityBitsFromText(t)); };
    if (kind == u"flow")
        return [](const QString& t) { return ToText(FlowControlFromText(t)); };
    if (kind == u"dtr")
        return [](const QString& t) { return ToText(DTRFlowControlFromText(t)); };
    return [](const QString& t) { return ToText(RTSFlowControlFromText(t)); };
}

// Casts each value from 0 to count-1 to Enum and collects its text. This relies on the members
// being numbered 0, 1, 2 and so on, and on count matching the member count, for example 16 for
// TBaudRate.
template <typename Enum>
QStringList AllTexts(int count) {
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        texts << ToText(static_cast<Enum>(i));
    }
    return texts;
}

}  // namespace

// Each private slot is one test function. A slot ending in _data supplies rows to the slot of the
// same name without the suffix, and QTest runs that slot once per row.
class ComPortSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void memberTexts();
    void textToValue_data();
    void textToValue();
    void booleanAndByteTexts_data();
    void booleanAndByteTexts();
    void byteToText();
    void flowControlPresets_data();
    void flowControlPresets();
    void customPresetChangesNoField();
    void oddBufferSizes_data();
    void oddBufferSizes();
    void syncMethodRefusedWhileConnected();
    void triggersOnRxCharWithReceiveLink();
    void linkRegistration();
};

// A freshly built port is not connected and carries these values. The custom rate already holds
// 9600 while the rate is br9600, and ReadInterval starts at -1 while the two read totals start at
// 0.
void ComPortSettingsTest::defaults() {
    TComPort port;
    QCOMPARE(port.Connected(), false);
    QCOMPARE(port.BaudRate(), TBaudRate::br9600);
    QCOMPARE(port.CustomBaudRate(), 9600);
    QCOMPARE(port.Port(), TComPort::DefaultPortName());
    QCOMPARE(port.Parity().Bits(), TParityBits::prNone);
    QCOMPARE(port.Parity().Check(), false);
    QCOMPARE(port.Parity().Replace(), false);
    QCOMPARE(port.Parity().ReplaceChar(), uint8_t{0});
    QCOMPARE(port.StopBits(), TStopBits::sbOneStopBit);
    QCOMPARE(port.DataBits(), TDataBits::dbEight);
    QCOMPARE(port.DiscardNull(), false);
    QCOMPARE(port.EventChar(), uint8_t{0});
    QCOMPARE(port.Events(), AllComEvents);
    QCOMPARE(port.Buffer().InputSize(), 1024);
    QCOMPARE(port.Buffer().OutputSize(), 1024);
    const TComFlowControl& flow = port.FlowControl();
    QCOMPARE(flow.FlowControl(), TFlowControl::fcNone);
    QCOMPARE(flow.OutCTSFlow(), false);
    QCOMPARE(flow.OutDSRFlow(), false);
    QCOMPARE(flow.ControlDTR(), TDTRFlowControl::dtrDisable);
    QCOMPARE(flow.ControlRTS(), TRTSFlowControl::rtsDisable);
    QCOMPARE(flow.XonXoffOut(), false);
    QCOMPARE(flow.XonXoffIn(), false);
    QCOMPARE(flow.DSRSensitivity(), false);
    QCOMPARE(flow.TxContinueOnXoff(), false);
    QCOMPARE(flow.XonChar(), uint8_t{17});
    QCOMPARE(flow.XoffChar(), uint8_t{19});
    QCOMPARE(port.Timeouts().ReadInterval(), -1);
    QCOMPARE(port.Timeouts().ReadTotalMultiplier(), 0);
    QCOMPARE(port.Timeouts().ReadTotalConstant(), 0);
    QCOMPARE(port.Timeouts().WriteTotalMultiplier(), 100);
    QCOMPARE(port.Timeouts().WriteTotalConstant(), 1000);
    QCOMPARE(port.StoredProps(), TStoredProps{TStoredProp::spBasic});
    QCOMPARE(port.TriggersOnRxChar(), true);
    QCOMPARE(port.SyncMethod(), TSyncMethod::smThreadSync);
}

void ComPortSettingsTest::memberTexts() {
    // Declaration order is the stored order: the n-th text belongs to the member of value n.
    QCOMPARE(AllTexts<TBaudRate>(16),
             QStringList({"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400",
                          "19200", "38400", "56000", "57600", "115200", "128000", "256000"}));
    QCOMPARE(AllTexts<TStopBits>(3), QStringList({"1", "1.5", "2"}));
    QCOMPARE(AllTexts<TDataBits>(4), QStringList({"5", "6", "7", "8"}));
    QCOMPARE(AllTexts<TParityBits>(5), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    QCOMPARE(AllTexts<TFlowControl>(4), QStringList({"Hardware", "Software", "None", "Custom"}));
    QCOMPARE(AllTexts<TDTRFlowControl>(3), QStringList({"Disable", "Enable", "Handshake"}));
    QCOMPARE(AllTexts<TRTSFlowControl>(4),
             QStringList({"Disable", "Enable", "Handshake", "Toggle"}));
    // BaudRateValue gives the bits per second of a fixed member. brCustom has no fixed rate and
    // yields 0.
    QCOMPARE(BaudRateValue(TBaudRate::br110), 110);
    QCOMPARE(BaudRateValue(TBaudRate::br256000), 256000);
    QCOMPARE(BaudRateValue(TBaudRate::brCustom), 0);
    // Every member, brCustom ("Custom") included, parses back from its own text to the same
    // member.
    for (int i = 0; i < 16; ++i) {
        const auto rate = static_cast<TBaudRate>(i);
        QCOMPARE(BaudRateFromText(ToText(rate)), rate);
    }
}

// Columns are the parser kind, the input and the canonical text expected back. Matching ignores
// case and nothing else: no trimming and no nearest value. Unknown or empty input gives a per-kind
// default: 9600, 1 stop bit, 8 data bits, None, Disable for DTR and RTS, but Custom for flow.
void ComPortSettingsTest::textToValue_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("9600") << "baud"
                          << "9600"
                          << "9600";
    QTest::newRow("custom, lower case") << "baud"
                                        << "custom"
                                        << "Custom";
    // 9601 is no member text, so the default 9600 comes back, the same result as for an empty
    // text.
    QTest::newRow("9601 falls back") << "baud"
                                     << "9601"
                                     << "9600";
    QTest::newRow("19200") << "baud"
                           << "19200"
                           << "19200";
    // A leading blank is not trimmed, so " 19200" misses every text and falls back to 9600, not to
    // 19200.
    QTest::newRow("rate with a blank falls back") << "baud"
                                                  << " 19200"
                                                  << "9600";
    QTest::newRow("empty rate") << "baud"
                                << ""
                                << "9600";
    QTest::newRow("1.5") << "stop"
                         << "1.5"
                         << "1.5";
    QTest::newRow("empty stop bits") << "stop"
                                     << ""
                                     << "1";
    // "3" names no stop-bit count, so the default "1" comes back.
    QTest::newRow("3 stop bits") << "stop"
                                 << "3"
                                 << "1";
    QTest::newRow("7 data bits") << "data"
                                 << "7"
                                 << "7";
    QTest::newRow("empty data bits") << "data"
                                     << ""
                                     << "8";
    QTest::newRow("odd") << "parity"
                         << "odd"
                         << "Odd";
    QTest::newRow("EVEN") << "parity"
                          << "EVEN"
                          << "Even";
    QTest::newRow("sPaCe") << "parity"
                           << "sPaCe"
                           << "Space";
    // Only a to z fold: the long s upper-cases to S in Unicode, but not here.
    QTest::newRow("long s is not s") << "parity" << QString::fromUtf8("\u017Fpace") << "None";
    QTest::newRow("empty parity") << "parity"
                                  << ""
                                  << "None";
    // "Xon" is no preset name and falls back to Custom, the same result as the empty row below.
    QTest::newRow("Xon") << "flow"
                         << "Xon"
                         << "Custom";
    QTest::newRow("hardware") << "flow"
                              << "hardware"
                              << "Hardware";
    QTest::newRow("none") << "flow"
                          << "NONE"
                          << "None";
    QTest::newRow("empty flow") << "flow"
                                << ""
                                << "Custom";
    QTest::newRow("dtr handshake") << "dtr"
                                   << "handshake"
                                   << "Handshake";
    QTest::newRow("empty dtr") << "dtr"
                               << ""
                               << "Disable";
    QTest::newRow("rts toggle") << "rts"
                                << "TOGGLE"
                                << "Toggle";
    QTest::newRow("unknown rts") << "rts"
                                 << "on"
                                 << "Disable";
}

// Looks up the round trip for the row's kind and compares its output with the expected canonical
// text.
void ComPortSettingsTest::textToValue() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(RoundTrip(kind)(text), expected);
}

// BoolFromText is true only for "yes" in any case and with nothing around it. ByteFromText reads
// "#" plus digits as a number and keeps the low byte, so #300 gives 300 - 256 = 44. A lone "#" is
// the character itself, "#x" gives 0, empty gives 0, and otherwise the first character's code is
// taken.
void ComPortSettingsTest::booleanAndByteTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<int>("byte");

    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("yes") << "yes" << true << int('y');
    QTest::newRow("YES") << "YES" << true << int('Y');
    // The trailing blank makes the text no longer "yes", yet the byte still comes from its first
    // character, 'Y'.
    QTest::newRow("Yes with a blank") << "Yes " << false << int('Y');
    QTest::newRow("#17") << "#17" << false << 17;
    QTest::newRow("# alone is the character") << "#" << false << int('#');
    QTest::newRow("# and no number") << "#x" << false << 0;
    QTest::newRow("#300 keeps the low byte") << "#300" << false << 300 - 256;
    QTest::newRow("first character") << "AB" << false << int('A');
}

void ComPortSettingsTest::booleanAndByteTexts() {
    QFETCH(QString, text);
    QFETCH(bool, boolean);
    QFETCH(int, byte);
    QCOMPARE(BoolFromText(text), boolean);
    QCOMPARE(int(ByteFromText(text)), byte);
}

// Bytes 33 to 127 are written as the character itself and all others as "#" plus the decimal
// value, so 32 gives "#32", 33 gives "!" and 128 gives "#128". The loop proves all 256 bytes
// survive the round trip. This includes 35, written as a lone "#", which the row above reads back
// as that character.
void ComPortSettingsTest::byteToText() {
    QCOMPARE(BoolToText(true), QStringLiteral("Yes"));
    QCOMPARE(BoolToText(false), QStringLiteral("No"));
    QCOMPARE(ByteToText(17), QStringLiteral("#17"));
    QCOMPARE(ByteToText(0), QStringLiteral("#0"));
    QCOMPARE(ByteToText(32), QStringLiteral("#32"));
    QCOMPARE(ByteToText(33), QStringLiteral("!"));
    QCOMPARE(ByteToText(65), QStringLiteral("A"));
    QCOMPARE(ByteToText(127), QString(QChar(127)));
    QCOMPARE(ByteToText(128), QStringLiteral("#128"));
    for (int b = 0; b < 256; ++b) {
        QCOMPARE(int(ByteFromText(ByteToText(static_cast<uint8_t>(b)))), b);
    }
}

// Columns are the preset to apply, then DTR and OutDSRFlow, which the preset must leave alone,
// then the expected RTS, CTS, XON/XOFF-in and XON/XOFF-out. Hardware means RTS handshake with CTS
// and no XON/XOFF, Software means both XON/XOFF flags with RTS disabled and no CTS, and None
// clears them all.
void ComPortSettingsTest::flowControlPresets_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("dtr");
    QTest::addColumn<bool>("outDSRFlow");
    QTest::addColumn<int>("rts");
    QTest::addColumn<bool>("cts");
    QTest::addColumn<bool>("xonIn");
    QTest::addColumn<bool>("xonOut");

    // The data columns are int, so each enum is stored as its int and cast back in the test.
    const int hw = int(TFlowControl::fcHardware);
    const int sw = int(TFlowControl::fcSoftware);
    const int none = int(TFlowControl::fcNone);
    const int handshake = int(TRTSFlowControl::rtsHandshake);
    const int disable = int(TRTSFlowControl::rtsDisable);
    const int dtrDisable = int(TDTRFlowControl::dtrDisable);
    const int dtrHandshake = int(TDTRFlowControl::dtrHandshake);
    QTest::newRow("hardware") << hw << dtrDisable << false << handshake << true << false << false;
    QTest::newRow("hardware, DTR handshake")
        << hw << dtrHandshake << false << handshake << true << false << false;
    QTest::newRow("software, DSR flow")
        << sw << dtrDisable << true << disable << false << true << true;
    QTest::newRow("none") << none << dtrHandshake << true << disable << false << false << false;
}

void ComPortSettingsTest::flowControlPresets() {
    QFETCH(int, preset);
    QFETCH(int, dtr);
    QFETCH(bool, outDSRFlow);
    QFETCH(int, rts);
    QFETCH(bool, cts);
    QFETCH(bool, xonIn);
    QFETCH(bool, xonOut);

    TComPort port;
    TComFlowControl& flow = port.FlowControl();
    // Start from the opposite of every governed field, so the preset must rewrite them all.
    flow.setControlRTS(TRTSFlowControl::rtsToggle);
    flow.setOutCTSFlow(!cts);
    flow.setXonXoffIn(!xonIn);
    flow.setXonXoffOut(!xonOut);
    // DTR and DSR are set to the row's own values, not flipped, so the checks below show that
    // applying the preset leaves them where they were.
    flow.setControlDTR(static_cast<TDTRFlowControl>(dtr));
    flow.setOutDSRFlow(outDSRFlow);

    // Reading FlowControl back gives the preset just applied, because the fields it rewrote now
    // match that preset.
    flow.setFlowControl(static_cast<TFlowControl>(preset));
    QCOMPARE(int(flow.FlowControl()), preset);
    QCOMPARE(int(flow.ControlRTS()), rts);
    QCOMPARE(flow.OutCTSFlow(), cts);
    QCOMPARE(flow.XonXoffIn(), xonIn);
    QCOMPARE(flow.XonXoffOut(), xonOut);
    // Fields outside the preset stay.
    QCOMPARE(int(flow.ControlDTR()), dtr);
    QCOMPARE(flow.OutDSRFlow(), outDSRFlow);
}

// The preset is read from the governed fields rather than stored. Any mix that matches no preset
// reads as Custom, and assigning Custom rewrites nothing.
void ComPortSettingsTest::customPresetChangesNoField() {
    TComFlowControl flow;
    // XON/XOFF in without out matches no preset, since Software turns on both flags.
    flow.setXonXoffIn(true);
    QCOMPARE(flow.FlowControl(), TFlowControl::fcCustom);
    flow.setFlowControl(TFlowControl::fcCustom);
    QCOMPARE(flow.XonXoffIn(), true);
    QCOMPARE(flow.XonXoffOut(), false);
    QCOMPARE(flow.FlowControl(), TFlowControl::fcCustom);

    // Hardware handshaking with XON/XOFF on top is not a preset either.
    flow.setFlowControl(TFlowControl::fcHardware);
    flow.setXonXoffOut(true);
    QCOMPARE(flow.FlowControl(), TFlowControl::fcCustom);
    // Software with RTS held on is custom.
    flow.setFlowControl(TFlowControl::fcSoftware);
    flow.setControlRTS(TRTSFlowControl::rtsEnable);
    QCOMPARE(flow.FlowControl(), TFlowControl::fcCustom);
}

// Positive sizes are rounded down, so 1025 becomes 1024 and 1 becomes 0, while 2048 stays. Zero
// and negative sizes are stored as given, which is why -3 comes back as -3.
void ComPortSettingsTest::oddBufferSizes_data() {
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("kept");
    QTest::newRow("1025") << 1025 << 1024;
    QTest::newRow("1") << 1 << 0;
    QTest::newRow("2048") << 2048 << 2048;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("-3 is not positive") << -3 << -3;
}

void ComPortSettingsTest::oddBufferSizes() {
    QFETCH(int, given);
    QFETCH(int, kept);
    // Both sizes get the same value and follow the same rule.
    TComPort port;
    port.Buffer().setInputSize(given);
    port.Buffer().setOutputSize(given);
    QCOMPARE(port.Buffer().InputSize(), kept);
    QCOMPARE(port.Buffer().OutputSize(), kept);
}

// Changing the sync method is accepted silently while disconnected. After OpenPort the port counts
// as connected even for a path in an empty temporary folder, and a change is then refused and
// reported.
void ComPortSettingsTest::syncMethodRefusedWhileConnected() {
    QTemporaryDir dir;
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setSyncMethod(TSyncMethod::smWindowSync);
    QCOMPARE(port.SyncMethod(), TSyncMethod::smWindowSync);
    QVERIFY(log.errors.empty());

    // A port without a device still counts as connected.
    port.setPort(dir.filePath(QStringLiteral("no-such-device")));
    port.OpenPort();
    QVERIFY(port.Connected());
    // Drops whatever OpenPort may have reported, so only the refused change is counted.
    log.errors.clear();
    port.setSyncMethod(TSyncMethod::smNone);
    // The refused value is not stored: the method stays smWindowSync.
    QCOMPARE(port.SyncMethod(), TSyncMethod::smWindowSync);
    QCOMPARE(log.errors, std::vector<ComPortError>{ComPortError::SetWhileConnected});
    // The unchanged value is no change, so nothing to refuse.
    log.errors.clear();
    port.setSyncMethod(TSyncMethod::smWindowSync);
    QVERIFY(log.errors.empty());
}

// Only a link with an OnRxBuf callback counts as a receive link. While one is attached, every call
// to setTriggersOnRxChar reports ReceiveLinkAttached, even with an unchanged value, and the new
// value is still stored.
void ComPortSettingsTest::triggersOnRxCharWithReceiveLink() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    port.setTriggersOnRxChar(false);
    port.setTriggersOnRxChar(true);
    QVERIFY(log.errors.empty());

    TComLink lamp;  // no receive callback: does not count
    lamp.OnConn = [](bool) {};
    // Links are registered by pointer, so both local links are detached before the end of the
    // test.
    port.AttachLink(&lamp);
    port.setTriggersOnRxChar(false);
    QVERIFY(log.errors.empty());
    // Restores the default true before the receive link is attached.
    port.setTriggersOnRxChar(true);

    TComLink framer;
    framer.OnRxBuf = [](const QByteArray&) {};
    port.AttachLink(&framer);
    QVERIFY(port.HasReceiveLink());
    port.setTriggersOnRxChar(true);  // unchanged, still reported
    QCOMPARE(log.errors, std::vector<ComPortError>{ComPortError::ReceiveLinkAttached});
    port.setTriggersOnRxChar(false);  // reported, and stored all the same
    QCOMPARE(log.errors.size(), size_t{2});
    QCOMPARE(port.TriggersOnRxChar(), false);

    port.DetachLink(&framer);
    QVERIFY(!port.HasReceiveLink());
    port.setTriggersOnRxChar(true);
    // Once the receive link is detached, the call is silent again and the count stays at 2.
    QCOMPARE(log.errors.size(), size_t{2});
    port.DetachLink(&lamp);
}

// The first attach and the first detach succeed silently. A second attach of the same link, a
// second detach and a null attach each report LinkRegistrationFailed, giving exactly 3 codes.
void ComPortSettingsTest::linkRegistration() {
    TComPort port;
    ErrorLog log;
    log.Attach(port);
    TComLink link;
    port.AttachLink(&link);
    port.AttachLink(&link);
    port.DetachLink(&link);
    port.DetachLink(&link);
    port.AttachLink(nullptr);
    QCOMPARE(log.errors, std::vector<ComPortError>(3, ComPortError::LinkRegistrationFailed));
}

// Runs every private slot inside a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(ComPortSettingsTest)
#include "tst_comport_settings.moc"
