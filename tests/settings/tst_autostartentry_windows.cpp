// The user's Run key itself (under Wine: the prefix's own registry), read back with the
// system's registry functions, as Windows reads it at logon.

#include "settings/AutostartEntry.h"

#include <QSettings>
#include <QTest>
#include <optional>

#include <windows.h>

namespace {

const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// The program's value under the Run key, when it is there as a string, the type Windows runs.
std::optional<QString> RunValue() {
    wchar_t data[2048] = {};
    DWORD size = sizeof(data);
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                     L"Tallycord", RRF_RT_REG_SZ, nullptr, data, &size);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return QString::fromWCharArray(data);
}

}  // namespace

class TestAutostartEntryWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        QSettings(kRunKey, QSettings::NativeFormat).remove(QStringLiteral("Tallycord"));
    }

    void writeAndRemove_data() {
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QString>("command");
        QTest::newRow("no settings file") << ""
                                          << "\"C:\\Program Files\\Tallycord\\Tallycord.exe\"";
        QTest::newRow("settings file") << "C:/Data/line 1.ini"
                                       << "\"C:\\Program Files\\Tallycord\\Tallycord.exe\" "
                                          "--settings \"C:\\Data\\line 1.ini\"";
    }

    void writeAndRemove() {
        QFETCH(QString, settingsFile);
        QFETCH(QString, command);
        const AutostartEntry entry(QStringLiteral("C:/Program Files/Tallycord/Tallycord.exe"),
                                   settingsFile);
        QVERIFY(!entry.Exists());
        entry.Write();
        QVERIFY(entry.Exists());
        QCOMPARE(RunValue().value_or(QStringLiteral("<no string value>")), command);
        entry.Remove();
        QVERIFY(!entry.Exists());
        QVERIFY(!RunValue().has_value());
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntryWindows)
#include "tst_autostartentry_windows.moc"
