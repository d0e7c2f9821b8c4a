#include "serial/ComPortList.h"

#include <windows.h>
#include <QtTest>

// The port list on Windows: the ports that drivers registered under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, sorted as text without regard to case. The test registers
// ports of its own there (it needs the right to write the key, as under Wine) and removes them.
class TestComPortListWindows : public QObject {
    Q_OBJECT

    HKEY m_key = nullptr;
    QStringList m_values;

    bool Register(const QString& value, const QString& port) {
        const auto* data = reinterpret_cast<const BYTE*>(port.utf16());
        const auto size = static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t));
        if (RegSetValueExW(m_key, reinterpret_cast<const wchar_t*>(value.utf16()), 0, REG_SZ, data,
                           size) != ERROR_SUCCESS) {
            return false;
        }
        m_values << value;
        return true;
    }

private Q_SLOTS:
    void init() {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &m_key,
                            nullptr) != ERROR_SUCCESS) {
            QSKIP("the serial port key cannot be written here");
        }
    }

    void cleanup() {
        for (const QString& value : std::as_const(m_values)) {
            RegDeleteValueW(m_key, reinterpret_cast<const wchar_t*>(value.utf16()));
        }
        m_values.clear();
        RegCloseKey(m_key);
    }

    void registeredPortsSortedAsText() {
        QVERIFY(Register(QStringLiteral("\\Device\\TallycordTest0"), QStringLiteral("COM3")));
        QVERIFY(Register(QStringLiteral("\\Device\\TallycordTest1"), QStringLiteral("COM10")));
        QVERIFY(Register(QStringLiteral("\\Device\\TallycordTest2"), QStringLiteral("com1")));

        QStringList listed{QStringLiteral("left over")};
        ListComPorts(listed);

        // Ports that the machine registered itself may stand between ours.
        QStringList ours;
        for (const QString& port : std::as_const(listed)) {
            if (port == QLatin1String("COM3") || port == QLatin1String("COM10") ||
                port == QLatin1String("com1")) {
                ours << port;
            }
        }
        QCOMPARE(ours, (QStringList{"com1", "COM10", "COM3"}));
        QVERIFY(!listed.contains(QStringLiteral("left over")));
        QStringList sorted = listed;
        SortPortNames(sorted);
        QCOMPARE(listed, sorted);
    }
};

QTEST_GUILESS_MAIN(TestComPortListWindows)
#include "tst_comportlist_windows.moc"
