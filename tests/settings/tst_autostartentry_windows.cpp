// The user's Run key itself (under Wine: the prefix's own registry).

#include "settings/AutostartEntry.h"

#include <QSettings>
#include <QTest>

namespace {

const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

}  // namespace

class TestAutostartEntryWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() {
        QSettings(kRunKey, QSettings::NativeFormat).remove(QStringLiteral("Tallycord"));
    }

    void writeAndRemove_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QString>("command");
        const QString windowed = QStringLiteral("C:/Program Files/Tallycord/Tallycord.exe");
        QTest::newRow("no settings file") << windowed << ""
                                          << "\"C:\\Program Files\\Tallycord\\Tallycord.exe\"";
        QTest::newRow("settings file") << windowed << "C:/Data/line 1.ini"
                                       << "\"C:\\Program Files\\Tallycord\\Tallycord.exe\" "
                                          "--settings \"C:\\Data\\line 1.ini\"";
        // Written by the console twin: at log-in the windowed one starts, without a console.
        QTest::newRow("console twin") << "C:/Program Files/Tallycord/Tallycord.COM"
                                      << ""
                                      << "\"C:\\Program Files\\Tallycord\\Tallycord.exe\"";
    }

    void writeAndRemove() {
        QFETCH(QString, program);
        QFETCH(QString, settingsFile);
        const AutostartEntry entry(program, settingsFile);
        QVERIFY(!entry.Exists());
        entry.Write();
        QVERIFY(entry.Exists());
        QTEST(QSettings(kRunKey, QSettings::NativeFormat)
                  .value(QStringLiteral("Tallycord"))
                  .toString(),
              "command");
        entry.Remove();
        QVERIFY(!entry.Exists());
        QVERIFY(!QSettings(kRunKey, QSettings::NativeFormat).contains(QStringLiteral("Tallycord")));
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntryWindows)
#include "tst_autostartentry_windows.moc"
