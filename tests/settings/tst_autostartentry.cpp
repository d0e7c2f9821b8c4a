/*
 * Checks the autostart desktop entry on a free desktop: where it is placed under XDG_CONFIG_HOME
 * or ~/.config, the Exec line written for awkward paths, that repeated writes and removes settle
 * to the same result, that GLib's gio launcher starts the written program with exactly its
 * arguments, how Exists judges files put there by hand, and the error when the folder cannot be
 * made. init gives every test a fresh temporary folder and points XDG_CONFIG_HOME at its config
 * subfolder, so no entry reaches the real user's folder. The place test sets the variable again
 * for each of its rows.
 */
#include "base/Exception.h"
#include "settings/AutostartEntry.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Returns what follows "Exec=" on the first line that starts with it, or an empty array when no
// line does. For "Name=X\nExec=/a b\n" it returns "/a b", since mid(5) drops the five characters
// of the key.
QByteArray ExecLine(const QByteArray& desktopFile) {
    for (const QByteArray& line : desktopFile.split('\n')) {
        if (line.startsWith("Exec=")) {
            return line.mid(5);
        }
    }
    return {};
}

}  // namespace

class TestAutostartEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The config subfolder does not exist yet, so Write has to make config/autostart itself;
        // the cleanup deletes everything it wrote along with the folder.
        qputenv("XDG_CONFIG_HOME", m_dir->filePath(QStringLiteral("config")).toUtf8());
    }

    void cleanup() { m_dir.reset(); }

    void place_data() {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("XDG_CONFIG_HOME") << "/srv/cfg"
                                         << "/srv/cfg/autostart/tallycord.desktop";
        // An empty value sets the variable to nothing, which the expected path treats like an
        // unset one.
        QTest::newRow("unset: ~/.config") << ""
                                          << "HOME/.config/autostart/tallycord.desktop";
        // A value that is not an absolute path is passed over, and the path falls back to the home
        // folder.
        QTest::newRow("relative: ignored") << "cfg"
                                           << "HOME/.config/autostart/tallycord.desktop";
    }

    void place() {
        QFETCH(QString, configHome);
        QFETCH(QString, expected);
        qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
        // replace changes expected itself and returns it, so the comparison sees the real home
        // folder spelled out.
        QCOMPARE(AutostartEntry(QStringLiteral("/opt/Tallycord"), QString()).Place(),
                 expected.replace(QStringLiteral("HOME"), QDir::homePath()));
    }

    // The Exec line as the desktop entry's rules want it: quotes around an argument with a
    // reserved character, backslash escapes inside them, '%' doubled, and the string value's
    // own escaping of the backslash on top.
    void writeAndRemove_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QByteArray>("exec");
        QTest::newRow("plain, no settings file") << "/opt/tallycord/Tallycord"
                                                 << "" << QByteArray("/opt/tallycord/Tallycord");
        QTest::newRow("settings file")
            << "/opt/tallycord/Tallycord"
            << "/etc/tallycord/line1.ini"
            << QByteArray("/opt/tallycord/Tallycord --settings /etc/tallycord/line1.ini");
        // Spaces force quotes around the whole argument, and each '%' is doubled even inside them:
        // "Tally 100%" becomes "Tally 100%%".
        QTest::newRow("spaces and percent")
            << "/home/u/My Apps/Tally 100%/Tallycord"
            << "/home/u/cfg dir/a%b.ini"
            << QByteArray(
                   "\"/home/u/My Apps/Tally 100%%/Tallycord\" --settings "
                   "\"/home/u/cfg dir/a%%b.ini\"");
        // No reserved character, so no quotes, yet the '%' is still doubled.
        QTest::newRow("percent alone") << "/opt/100%/Tallycord"
                                       << "" << QByteArray("/opt/100%%/Tallycord");
        // The path needs quotes; inside them each of the characters quote, dollar, backslash and
        // backquote gets a backslash, and the string value's escaping doubles every backslash
        // again, so in the file a quote is written as \\" and one backslash as four.
        QTest::newRow("quote, dollar, backslash, backquote")
            << "/opt/a\"b$c\\d`e/Tallycord"
            << "" << QByteArray("\"/opt/a\\\\\"b\\\\$c\\\\\\\\d\\\\`e/Tallycord\"");
        // Non-ASCII characters are written unquoted as UTF-8 bytes.
        QTest::newRow("non-ASCII") << "/opt/Zähler/Tallycord"
                                   << "" << QStringLiteral("/opt/Zähler/Tallycord").toUtf8();
    }

    void writeAndRemove() {
        QFETCH(QString, program);
        QFETCH(QString, settingsFile);
        const AutostartEntry entry(program, settingsFile);
        const QString path = m_dir->filePath(QStringLiteral("config/autostart/tallycord.desktop"));
        // With the variable from init, the entry must land in the test's own config/autostart
        // folder.
        QCOMPARE(entry.Place(), path);
        QVERIFY(!entry.Exists());

        entry.Write();
        QVERIFY(entry.Exists());
        const QByteArray content = ReadFile(path);
        QVERIFY(content.startsWith("[Desktop Entry]\nType=Application\nName=Tallycord\n"));
        QTEST(ExecLine(content), "exec");

        // A second write must leave the file byte for byte as the first one did.
        entry.Write();  // again: one entry, the same
        QCOMPARE(ReadFile(path), content);

        entry.Remove();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!entry.Exists());
        // Removing an entry that is not there must pass without raising.
        entry.Remove();  // nothing there: nothing to do
    }

    // GLib's launcher reads the entry as the desktop session does at login: the program must
    // get exactly its path and arguments back. (No '%' in the program's own folder here: GLib
    // looks for the program before it undoes the doubled '%', so no entry can start such a
    // program through GLib.)
    void desktopLauncherStartsTheProgram_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("settingsFile");
        QTest::newRow("plain") << "bin"
                               << "";
        QTest::newRow("spaces and percent") << "My Apps/Tally"
                                            << "cfg dir/a%b c 100%.ini";
        // The settings file name must arrive as written: $HOME not expanded, the backslash kept,
        // and %u not taken as a field code.
        QTest::newRow("quote, dollar, backslash, backquote") << "a\"b$c\\d`e 'f'"
                                                             << "x$HOME\\%u.ini";
    }

    void desktopLauncherStartsTheProgram() {
        QFETCH(QString, folder);
        QFETCH(QString, settingsFile);
        const QString binDir = m_dir->filePath(folder);
        QVERIFY(QDir().mkpath(binDir));
        const QString program = binDir + QStringLiteral("/Tallycord");
        const QString record = m_dir->filePath(QStringLiteral("argv.txt"));
        // The script writes its own path and each argument on a line of its own into the file
        // named by ARGV_RECORD, so the comparison sees exactly what the launcher passed.
        QVERIFY(WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ARGV_RECORD\"\n"));
        // Owner-only rights, including execute, so that gio can start the script.
        QVERIFY(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString settings = settingsFile.isEmpty() ? QString() : m_dir->filePath(settingsFile);
        const AutostartEntry entry(program, settings);
        entry.Write();

        QProcess gio;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ARGV_RECORD"), record);
        gio.setProcessEnvironment(environment);
        gio.setProcessChannelMode(QProcess::ForwardedChannels);
        gio.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry.Place()});
        QVERIFY(gio.waitForFinished(30000));
        // On failure the message shows the entry that gio could not launch.
        QVERIFY2(gio.exitCode() == 0, ReadFile(entry.Place()).constData());

        QStringList expected{program};
        if (!settings.isEmpty()) {
            expected << QStringLiteral("--settings") << settings;
        }
        // gio may return before the started script has written its record, so the comparison is
        // retried; SkipEmptyParts drops the empty piece after the last newline.
        QTRY_COMPARE_WITH_TIMEOUT(
            QString::fromUtf8(ReadFile(record)).split(u'\n', Qt::SkipEmptyParts), expected, 20000);
    }

    // The entry is the record: whatever file is there says yes, unless the desktop's own
    // settings hid it.
    void existsReadsTheFolder_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("written by hand")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/tallycord\n") << true;
        QTest::newRow("hidden by the desktop")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/x\nHidden=true\n") << false;
    }

    void existsReadsTheFolder() {
        QFETCH(QByteArray, content);
        const AutostartEntry entry(QStringLiteral("/opt/Tallycord"), QString());
        // Only the "none" row has a null array, and it writes no file at all.
        if (!content.isNull()) {
            // init only sets the variable, so the folder has to be made here before the file can
            // be put in it.
            QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config/autostart"))));
            QVERIFY(WriteFile(entry.Place(), content));
        }
        QTEST(entry.Exists(), "exists");
    }

    void aFolderThatCannotBeMadeRaises() {
        const QString blocker = m_dir->filePath(QStringLiteral("config"));
        // A plain file named config stands where the folder must go, so making config/autostart
        // fails.
        QVERIFY(WriteFile(blocker, "a file where the folder would be"));
        const AutostartEntry entry(QStringLiteral("/opt/Tallycord"), QString());
        try {
            entry.Write();
            QFAIL("no error");
        } catch (const Exception& error) {
            // The message names the entry's full path under the blocking file.
            QCOMPARE(error.Message(), QStringLiteral("Unable to write to ") + blocker +
                                          QStringLiteral("/autostart/tallycord.desktop"));
        }
        // Nothing may be left behind after the failed write.
        QVERIFY(!entry.Exists());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostartentry.moc"
