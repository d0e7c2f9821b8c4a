/*
 * Tests the settings store, which loads window options, the settings model and the port from an
 * INI file and writes them back, together with the rules that choose where the settings file and
 * the default output file live. Before each test, init builds a fresh model, a LoggedOptions that
 * records every setter call in m_log, and a FakePort that logs its own load and save into the same
 * list, so the order of calls made by Load and Save can be compared. Load must come first: a store
 * that was never loaded, or whose load failed, writes nothing, and a successful save unbinds the
 * store, so a second save writes nothing. Files are prepared with Put and compared byte for byte,
 * with CRLF line ends, against kFreshFile or against expected fragments.
 */
#include "settings/IniFile.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/SettingsLocation.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsStore.h"

#include "TestFiles.h"
#include "recording/ScratchFileSystem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <functional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in for the serial port: loads "Port" through a file object of its own, saves "Port"
// and "BaudRate" into the store's, and notes when it runs.
class FakePort : public PortSettingsStorage {
public:
    // The log is a reference to the test's list; init rebuilds this object each time, so it never
    // outlives that list.
    explicit FakePort(QStringList& log) : m_log(log) {}

    // Opens its own IniFile on the path it is given instead of sharing the store's; when the key
    // is missing, the current Port (COM1 at first) is kept.
    void LoadPortSettings(const QString& iniPath) override {
        const IniFile ini(iniPath);
        Port = ini.ReadString(QStringLiteral("ComPort"), QStringLiteral("Port"), Port);
        m_log << QStringLiteral("port load");
    }

    // Writes into the IniFile object the store passes in, so these keys are part of the same file
    // replacement as every other key; BaudRate is always written as 9600, which is why kFreshFile
    // has that line.
    void SavePortSettings(IniFile& ini) override {
        ini.WriteString(QStringLiteral("ComPort"), QStringLiteral("Port"), Port);
        ini.WriteString(QStringLiteral("ComPort"), QStringLiteral("BaudRate"),
                        QStringLiteral("9600"));
        m_log << QStringLiteral("port save");
    }

    // Matches the Port=COM1 line in kFreshFile, so a first-run save writes this value.
    QString Port = QStringLiteral("COM1");

private:
    QStringList& m_log;
};

// The window's options, noting each change in order and letting a test act when one of them
// is read for saving.
class LoggedOptions : public MainWindowOptionValues {
public:
    explicit LoggedOptions(QStringList& log) : m_log(log) {}

    // Each setter logs its name before passing the value on to the base class, so m_log records
    // the order in which Load sets the options; firstRunGivesDefaultsAndFirstCloseWritesEveryKey
    // compares that order.
    void SetDebug(bool on) override {
        m_log << QStringLiteral("Debug");
        MainWindowOptionValues::SetDebug(on);
    }
    void SetRaw(bool on) override {
        m_log << QStringLiteral("Raw");
        MainWindowOptionValues::SetRaw(on);
    }
    void SetDataFile(const QString& v) override {
        m_log << QStringLiteral("DataFile");
        MainWindowOptionValues::SetDataFile(v);
    }
    void SetStart(const QString& v) override {
        m_log << QStringLiteral("Start");
        MainWindowOptionValues::SetStart(v);
    }
    void SetEnd(const QString& v) override {
        m_log << QStringLiteral("End");
        MainWindowOptionValues::SetEnd(v);
    }
    void SetStartMinimized(bool on) override {
        m_log << QStringLiteral("StartMinimized");
        MainWindowOptionValues::SetStartMinimized(on);
    }
    void SetMinimize(bool on) override {
        m_log << QStringLiteral("Minimize");
        MainWindowOptionValues::SetMinimize(on);
    }
    void SetAuto(bool on) override {
        m_log << QStringLiteral("Auto");
        MainWindowOptionValues::SetAuto(on);
    }
    void SetTime(bool on) override {
        m_log << QStringLiteral("Time");
        MainWindowOptionValues::SetTime(on);
    }
    void SetWriteFile(bool on) override {
        m_log << QStringLiteral("WriteFile");
        MainWindowOptionValues::SetWriteFile(on);
    }
    void SetOverWrite(bool on) override {
        m_log << QStringLiteral("OverWrite");
        MainWindowOptionValues::SetOverWrite(on);
    }

    // Calls OnEndRead, if one is set, each time End is read;
    // failedSaveLeavesTheFileAndALaterSaveRetries uses this to break the folder in the middle of a
    // save.
    QString End() const override {
        if (OnEndRead) {
            OnEndRead();
        }
        return MainWindowOptionValues::End();
    }

    // Empty unless a test sets it, so End is normally read with no side effect.
    std::function<void()> OnEndRead;

private:
    QStringList& m_log;
};

// Returns the text <missing> instead of an empty array when the file cannot be opened, so an
// expected empty or fresh content never matches a file that is absent.
QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The lines of one section, its header first, without the line break at its end.
QByteArray SectionOf(const QByteArray& content, const QByteArray& header) {
    // Example: for "[A]\r\nx=1\r\n\r\n[B]" with header "[A]", start is 0 and end is 10 (the CRLF
    // before "[B]"); mid gives "[A]\r\nx=1\r\n\r\n"... trimmed to "[A]\r\nx=1". With no later
    // section, mid takes the rest of the content.
    const qsizetype start = content.indexOf(header);
    const qsizetype end = content.indexOf("\r\n[", start);
    return content.mid(start, end < 0 ? -1 : end - start).trimmed();
}

// Truncates any old content; qFatal ends the whole run, so no test goes on with a file that was
// only partly prepared.
void Put(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0) {
        qFatal("cannot prepare the settings file");
    }
}

// What a save writes when no file existed and nothing changed after Load: every [ComPort] and
// [Mail] key with its default, a blank line between the two sections, the date format in quotes,
// and no [Webhook] or [MQTT] section. DataFile is the default that MakeStore passes in.
const QByteArray kFreshFile =
    "[ComPort]\r\n"
    "Port=COM1\r\n"
    "BaudRate=9600\r\n"
    "Debug=1\r\n"
    "Raw=1\r\n"
    "DataFile=/opt/Tallycord/data.txt\r\n"
    "Start=START\r\n"
    "End=END\r\n"
    "StartMinimized=0\r\n"
    "Minimize=0\r\n"
    "Auto=0\r\n"
    "Time=1\r\n"
    "WriteFile=0\r\n"
    "OverWrite=0\r\n"
    "DateTimeFormat=\"DD:MMM:YY-HH:mm:ss,\"\r\n"
    "Separator=,\r\n"
    "\r\n"
    "[Mail]\r\n"
    "Packets=2\r\n"
    "Seconds=30\r\n"
    "Retry=1\r\n"
    "SendMail=0\r\n"
    "Server=\r\n"
    "EmailPort=25\r\n"
    "Username=\r\n"
    "Password=\r\n"
    "UseSSL=0\r\n"
    "Login=0\r\n"
    "ShowPass=0\r\n"
    "To=\r\n"
    "From=\r\n"
    "Subject=Tallycord - COM Error.\r\n"
    "StartTLS=0\r\n"
    "Recovery=1\r\n"
    "RemindMinutes=0\r\n";

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private:
    // One temporary folder shared by all tests; init removes only the settings file, so other
    // entries a test makes here stay.
    QTemporaryDir m_dir;
    // Set by init to Tallycord.ini in m_dir; some tests point it elsewhere before calling
    // MakeStore.
    QString m_iniPath;
    // Shared by LoggedOptions and FakePort, so option setters and the port's load and save show up
    // in one sequence.
    QStringList m_log;
    // Replaced with a default-constructed model in init, so values set by one test never carry
    // into the next.
    SettingsModel m_model;
    // Kept behind unique_ptr so init can replace them with fresh objects tied to m_log for every
    // test.
    std::unique_ptr<LoggedOptions> m_options;
    std::unique_ptr<FakePort> m_port;

    // Every store uses /opt/Tallycord/data.txt as its default output file, which is why DataFile
    // loads as that path when the file has none; the last argument is passed empty.
    SettingsStore MakeStore() {
        return SettingsStore(m_iniPath, QStringLiteral("/opt/Tallycord/data.txt"), m_model,
                             *m_options, *m_port, {});
    }
    // A store loaded from a file of one [ComPort] key and section.
    SettingsStore LoadWithSection(const QByteArray& section) {
        // The Debug=0 line gives the file a [ComPort] section before the section under test, and
        // the section is appended as given.
        Put(m_iniPath, "[ComPort]\r\nDebug=0\r\n" + section);
        SettingsStore store = MakeStore();
        store.Load();
        return store;
    }

    // What a key of the tables reads into, for table-driven checks.
    QVariant Field(const QString& name) const {
        // The map is built on every call, and its lambdas capture this, so each one reads whatever
        // m_options, m_model and m_port hold at that moment, including the objects made by a later
        // init; an unknown name throws std::out_of_range from at.
        const std::map<QString, std::function<QVariant()>> fields = {
            {"Debug", [&] { return QVariant(m_options->Debug()); }},
            {"Raw", [&] { return QVariant(m_options->Raw()); }},
            {"WriteFile", [&] { return QVariant(m_options->WriteFile()); }},
            {"DataFile", [&] { return QVariant(m_options->DataFile()); }},
            {"Start", [&] { return QVariant(m_options->Start()); }},
            {"Packets", [&] { return QVariant(m_model.WatchPackets); }},
            {"Seconds", [&] { return QVariant(m_model.WatchSeconds); }},
            {"Retry", [&] { return QVariant(m_model.RetryPort); }},
            {"Subject", [&] { return QVariant(m_model.MailSubject); }},
            {"StartTLS", [&] { return QVariant(m_model.MailStartTLS); }},
            {"Recovery", [&] { return QVariant(m_model.MailRecovery); }},
            {"RemindMinutes", [&] { return QVariant(m_model.MailRemindMinutes); }},
            {"DateTimeFormat", [&] { return QVariant(m_model.DateTimeFormat); }},
            {"Separator", [&] { return QVariant(m_model.Separator); }},
            {"Port", [&] { return QVariant(m_port->Port); }},
            {"PasswordFile", [&] { return QVariant(m_model.MailPasswordFile); }},
        };
        return fields.at(name)();
    }

private slots:
    // Runs before each test function and before each data row, so every row starts as a first run
    // unless it writes a file with Put.
    void init() {
        QVERIFY(m_dir.isValid());
        m_iniPath = m_dir.filePath(QStringLiteral("Tallycord.ini"));
        // The return value is ignored, so a file that is not there is fine.
        QFile::remove(m_iniPath);
        m_log.clear();
        m_model = SettingsModel{};
        // New options and port objects discard any state from the previous test, including an
        // OnEndRead hook.
        m_options = std::make_unique<LoggedOptions>(m_log);
        m_port = std::make_unique<FakePort>(m_log);
    }

    // The settings file is beside the executable unless the command line names one; the
    // output file's default is beside the settings file, so an installed program given a file
    // in the user's folder never defaults to the executable's folder.
    void settingsLocation_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("dataFile");
        QTest::newRow("no extension") << "/opt/Tallycord/Tallycord"
                                      << ""
                                      << "/opt/Tallycord/Tallycord.ini"
                                      << "/opt/Tallycord/data.txt";
        QTest::newRow("extension replaced") << "/opt/t/Logger.exe"
                                            << ""
                                            << "/opt/t/Logger.ini"
                                            << "/opt/t/data.txt";
        // Only the text after the last dot is the extension: b.c.d becomes b.c.ini.
        QTest::newRow("last dot counts") << "/a/b.c.d"
                                         << ""
                                         << "/a/b.c.ini"
                                         << "/a/data.txt";
        // The dot belongs to a folder name, and the file name has no extension, so .ini is
        // appended.
        QTest::newRow("dot in folder only") << "/opt/my.app/Tallycord"
                                            << ""
                                            << "/opt/my.app/Tallycord.ini"
                                            << "/opt/my.app/data.txt";
        // A trailing dot leaves an empty extension, which is replaced: name. becomes name.ini.
        QTest::newRow("trailing dot") << "/a/name."
                                      << ""
                                      << "/a/name.ini"
                                      << "/a/data.txt";
        // The settings path keeps the backslashes as given, while the data file is expected in the
        // platform's native separators.
        QTest::newRow("backslashes")
            << "C:\\Tools\\Logger.exe"
            << ""
            << "C:\\Tools\\Logger.ini" << QDir::toNativeSeparators("C:\\Tools\\data.txt");
        // A named settings file decides the folder for the data file as well, not the executable's
        // folder.
        QTest::newRow("installed, settings in the user's folder")
            << "/usr/local/bin/Tallycord"
            << "/home/ann/.config/tallycord/Tallycord.ini"
            << "/home/ann/.config/tallycord/Tallycord.ini"
            << "/home/ann/.config/tallycord/data.txt";
        QTest::newRow("given beside the executable") << "/opt/t/Logger.exe"
                                                     << "/opt/t/line2.ini"
                                                     << "/opt/t/line2.ini"
                                                     << "/opt/t/data.txt";
    }

    // QTEST compares against the data column with the given name, so ini and dataFile need no
    // QFETCH.
    void settingsLocation() {
        QFETCH(QString, executable);
        QFETCH(QString, given);
        const SettingsLocation location(executable, given);
        QTEST(location.IniPath(), "ini");
        QTEST(location.DefaultDataFile(), "dataFile");
    }

    // Where the file beside the executable is neither there nor can be made, the settings and
    // the default output file go to the user's folders, and the debug window is told once; a
    // file named on the command line is used wherever it is.
    void settingsLocationOutsideAnUnusableFolder_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("besideUsable");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<bool>("told");
        // Must equal the first folder passed to UserSettingsFolders in the test, because the
        // expected settings paths are built from it.
        const QString settings = QStringLiteral("/home/ann/AppData/Tallycord");
        QTest::newRow("folder usable") << "/opt/t/Tallycord"
                                       << "" << true << "/opt/t/Tallycord.ini"
                                       << "/opt/t/data.txt" << false;
        // With the folder unusable, the settings file goes to the first user folder, the data file
        // to the second, and a notice is set.
        QTest::newRow("folder unusable")
            << "/opt/t/Tallycord"
            << "" << false << settings + "/Tallycord.ini"
            << QDir::toNativeSeparators("/home/ann/Documents/Tallycord/data.txt") << true;
        // The fallback keeps the executable's base name: Logger.exe gives Logger.ini.
        QTest::newRow("renamed executable keeps its name")
            << "/opt/t/Logger.exe"
            << "" << false << settings + "/Logger.ini"
            << QDir::toNativeSeparators("/home/ann/Documents/Tallycord/data.txt") << true;
        // A named file wins even when the folder is unusable: no notice is set, and the data file
        // sits beside the named file.
        QTest::newRow("named file wins") << "/opt/t/Tallycord"
                                         << "/srv/line2.ini" << false << "/srv/line2.ini"
                                         << "/srv/data.txt" << false;
    }

    void settingsLocationOutsideAnUnusableFolder() {
        QFETCH(QString, executable);
        QFETCH(QString, given);
        QFETCH(bool, besideUsable);
        QFETCH(QString, dataFile);
        QFETCH(bool, told);
        const UserSettingsFolders user{QStringLiteral("/home/ann/AppData/Tallycord"),
                                       QStringLiteral("/home/ann/Documents/Tallycord")};
        // This form takes the folder's usability and the user folders as arguments, so each row
        // chooses the outcome directly rather than through the file system.
        const SettingsLocation location(executable, given, besideUsable, user);
        QTEST(location.IniPath(), "ini");
        QCOMPARE(location.DefaultDataFile(), dataFile);
        // Only counts as beside the executable when that folder is usable and no file was named.
        QCOMPARE(location.IsBesideExecutable(), besideUsable && given.isEmpty());
        QCOMPARE(location.NamedSettingsFile(), given);
        QCOMPARE(location.Notice().isEmpty(), !told);
        // The notice must name the executable's folder, the settings path and the data file, each
        // with native separators.
        if (told) {
            for (const QString& named : {QDir::toNativeSeparators(QStringLiteral("/opt/t")),
                                         QDir::toNativeSeparators(location.IniPath()), dataFile}) {
                QVERIFY2(location.Notice().contains(named), qPrintable(location.Notice()));
            }
        }
    }

    // The program's own choice, from the folder it runs in: a folder mounted read-only takes
    // no file, but a settings file already there is used; the user's folder is made.
    void programInAFolderThatTakesNoFile_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("fileBeside");
        QTest::addColumn<bool>("userFolder");
        // Columns: whether the folder is read-only, whether Tallycord.ini is already in it, and
        // whether the settings should go under XDG_CONFIG_HOME/tallycord.
        QTest::newRow("writable folder") << false << false << false;
        QTest::newRow("read-only folder") << true << false << true;
        QTest::newRow("read-only folder with a settings file") << true << true << false;
    }

    void programInAFolderThatTakesNoFile() {
        QFETCH(bool, readOnly);
        QFETCH(bool, fileBeside);
        QFETCH(bool, userFolder);
        // config is not created here; the check on settingsFolder below expects the location logic
        // to create the tallycord folder inside it.
        const QString program = m_dir.filePath(QStringLiteral("program"));
        const QString config = m_dir.filePath(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(program));
        if (fileBeside) {
            QVERIFY(WriteFile(program + QStringLiteral("/Tallycord.ini"), "[ComPort]\r\n"));
        }
        // The read-only folder is a read-only bind of the program folder from ScratchFileSystem;
        // when it cannot be mounted or bound, the test is skipped with that error.
        ScratchFileSystem scratch(ScratchFileSystem::Kind::Tmpfs, 64);
        QString folder = program;
        if (readOnly) {
            folder = scratch.IsMounted() ? scratch.BindReadOnly(program) : QString();
            if (folder.isEmpty()) {
                QSKIP(qPrintable(scratch.Error()));
            }
        }
        // The expected user folder is config/tallycord, so XDG_CONFIG_HOME points at config during
        // the call; the scope guard puts the old value back when the function exits, also after a
        // failed check.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });

        const SettingsLocation location =
            SettingsLocation::ForProgram(folder + QStringLiteral("/Tallycord"), QString());
        // Read-only with no file beside it sends the settings to the user folder; in every other
        // row they stay beside the program, and data.txt defaults to the same folder.
        const QString settingsFolder = userFolder ? config + QStringLiteral("/tallycord") : folder;
        QCOMPARE(location.IniPath(), settingsFolder + QStringLiteral("/Tallycord.ini"));
        QCOMPARE(location.DefaultDataFile(), settingsFolder + QStringLiteral("/data.txt"));
        QCOMPARE(QFileInfo(settingsFolder).isDir(), true);
        QCOMPARE(location.Notice().isEmpty(), !userFolder);
        // Nothing new was written into the program folder: it holds only the settings file it
        // already had, if any.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 fileBeside ? QStringList{"Tallycord.ini"} : QStringList{});
    }

    void firstRunGivesDefaultsAndFirstCloseWritesEveryKey() {
        // Non-default values set before Load; the checks below show that Load replaced each one
        // with its default even though no file exists.
        m_model.WatchPackets = 9;
        m_model.RetryPort = false;
        m_model.MailPort = QStringLiteral("587");
        m_model.DateTimeFormat = QStringLiteral("x");
        m_options->SetDebug(false);
        m_options->SetWriteFile(true);
        m_options->SetStart(QStringLiteral("<"));
        m_options->SetTime(false);
        // Removes the setter calls made above, so only the calls made by Load are compared.
        m_log.clear();

        SettingsStore store = MakeStore();
        store.Load();
        QVERIFY(store.IsBound());
        QVERIFY(!QFile::exists(m_iniPath));  // reading creates nothing
        // Load runs the port's load first, then each option setter exactly once, in this fixed
        // order.
        QCOMPARE(m_log, (QStringList{"port load", "Debug", "Raw", "DataFile", "Start", "End",
                                     "StartMinimized", "Minimize", "Auto", "Time", "WriteFile",
                                     "OverWrite"}));
        QVERIFY(m_options->Debug());
        QVERIFY(m_options->Raw());
        QVERIFY(!m_options->WriteFile());
        QVERIFY(m_options->Time());
        QCOMPARE(m_options->DataFile(), QStringLiteral("/opt/Tallycord/data.txt"));
        QCOMPARE(m_options->Start(), QStringLiteral("START"));
        QCOMPARE(m_model.WatchPackets, 2);
        QVERIFY(m_model.RetryPort);
        QCOMPARE(m_model.MailPort, QStringLiteral("25"));
        QCOMPARE(m_model.DateTimeFormat, QStringLiteral("DD:MMM:YY-HH:mm:ss,"));

        m_log.clear();
        // Save reads the options without calling any setter, so only the port's save is logged.
        store.Save();
        QCOMPARE(m_log, QStringList{"port save"});
        // A successful save unbinds the store; the lines below rely on that to show that a later
        // save writes nothing.
        QVERIFY(!store.IsBound());
        QCOMPARE(ContentOf(m_iniPath), kFreshFile);

        // Released: a second save writes nothing.
        m_model.WatchPackets = 7;
        store.Save();
        QCOMPARE(ContentOf(m_iniPath), kFreshFile);
    }

    // Without a Load the store is not bound, so Save neither creates the file nor calls the port.
    void saveWithoutLoadWritesNothing() {
        SettingsStore store = MakeStore();
        store.Save();
        QVERIFY(!QFile::exists(m_iniPath));
        QVERIFY(m_log.isEmpty());
    }

    // A settings file that is there but cannot be read is never taken for a missing one: the
    // load stops before the port or any option takes a value, and no save writes the file.
    // Root reads whatever permissions say, so the faults are a folder and a read that fails.
    void unreadableFileStopsTheLoad_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        // A folder at the settings path fails with EISDIR; the test creates it with mkpath.
        QTest::newRow("a folder") << m_dir.filePath(QStringLiteral("folder.ini"))
                                  << qt_error_string(EISDIR);
        // /proc/self/mem already exists, and reading it from offset zero fails with EIO.
        QTest::newRow("an I/O error") << QStringLiteral("/proc/self/mem") << qt_error_string(EIO);
        // Opening a pipe that nobody writes would wait for a writer for ever.
        QTest::newRow("a pipe") << m_dir.filePath(QStringLiteral("pipe.ini"))
                                << QStringLiteral("not a regular file (a pipe, socket or device)");
    }
    void unreadableFileStopsTheLoad() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        // A pipe is created with mkfifo, the /proc path is used as it is, and every other path is
        // made into a folder.
        if (path.endsWith(QStringLiteral("pipe.ini"))) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(path.startsWith("/proc/") || QDir().mkpath(path));
        }
        // m_iniPath must point at the faulty path before MakeStore, because the store takes its
        // path from it.
        m_iniPath = path;
        // A non-default value that must survive the failed load unchanged.
        m_model.WatchPackets = 9;
        SettingsStore store = MakeStore();
        QString message;
        // Load reports the fault by throwing EIniFileReadError; if nothing is thrown, message
        // stays empty and the comparison below fails.
        try {
            store.Load();
        } catch (const EIniFileReadError& error) {
            message = error.Message();
        }
        QCOMPARE(message, QStringLiteral("Cannot read the settings file %1: %2").arg(path, reason));
        QVERIFY(m_log.isEmpty());
        QCOMPARE(m_model.WatchPackets, 9);
        // A failed load leaves the store unbound, which is why the Save below must write nothing.
        QVERIFY(!store.IsBound());
        store.Save();
        QVERIFY(m_log.isEmpty());  // the port's save comes first in a save that writes
    }

    void readValues_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        const QByteArray c = "[ComPort]\r\n";
        const QByteArray m = "[Mail]\r\n";
        // Booleans: 0 gives false, while 2, 0x1, true and an empty value all give true, which is
        // also Debug's default.
        QTest::newRow("Debug=0") << c + "Debug=0\r\n"
                                 << "Debug" << QVariant(false);
        QTest::newRow("Debug=2") << c + "Debug=2\r\n"
                                 << "Debug" << QVariant(true);
        QTest::newRow("Debug=0x1") << c + "Debug=0x1\r\n"
                                   << "Debug" << QVariant(true);
        QTest::newRow("Debug=true") << c + "Debug=true\r\nRaw=0\r\n"
                                    << "Debug" << QVariant(true);
        QTest::newRow("Debug=") << c + "Debug=\r\n"
                                << "Debug" << QVariant(true);
        // A value that is not a number keeps the default of 2; 0x1E is 30, the same as Seconds'
        // default, and leading blanks before 45 are skipped.
        QTest::newRow("Packets=abc") << m + "Packets=abc\r\n"
                                     << "Packets" << QVariant(2);
        QTest::newRow("Seconds=0x1E") << m + "Seconds=0x1E\r\n"
                                      << "Seconds" << QVariant(30);
        QTest::newRow("Seconds blanks") << m + "Seconds=   45\r\n"
                                        << "Seconds" << QVariant(45);
        QTest::newRow("Retry=0") << m + "Retry=0\r\n"
                                 << "Retry" << QVariant(false);
        // Section and key names match regardless of case.
        QTest::newRow("names in other case")
            << QByteArray("[mail]\r\npackets=5\r\n") << "Packets" << QVariant(5);
        // Raw and WriteFile act as a pair: with both on, WriteFile wins and Raw reads false; with
        // both off, both stay off.
        QTest::newRow("both radios on: formatted") << c + "Raw=1\r\nWriteFile=1\r\n"
                                                   << "Raw" << QVariant(false);
        QTest::newRow("both radios on: write file") << c + "Raw=1\r\nWriteFile=1\r\n"
                                                    << "WriteFile" << QVariant(true);
        QTest::newRow("both radios off: no raw") << c + "Raw=0\r\nWriteFile=0\r\n"
                                                 << "Raw" << QVariant(false);
        QTest::newRow("both radios off: no write") << c + "Raw=0\r\nWriteFile=0\r\n"
                                                   << "WriteFile" << QVariant(false);
        // An unquoted format is taken as written; a quoted one loses its outer quotes but keeps
        // the blank inside them.
        QTest::newRow("unquoted format") << c + "DateTimeFormat=hh:nn:ss,\r\n"
                                         << "DateTimeFormat" << QVariant("hh:nn:ss,");
        QTest::newRow("quoted format keeps blank") << c + "DateTimeFormat=\"hh:nn \"\r\n"
                                                   << "DateTimeFormat" << QVariant("hh:nn ");
        QTest::newRow("Separator") << c + "Separator=;\r\n"
                                   << "Separator" << QVariant(";");
        QTest::newRow("port reads its key") << c + "Port=/dev/ttyUSB0\r\n"
                                            << "Port" << QVariant("/dev/ttyUSB0");
        QTest::newRow("data file") << c + "DataFile=C:\\out.txt\r\n"
                                   << "DataFile" << QVariant("C:\\out.txt");
        QTest::newRow("StartTLS=1") << m + "StartTLS=1\r\n"
                                    << "StartTLS" << QVariant(true);
        QTest::newRow("Recovery missing") << m << "Recovery" << QVariant(true);
        QTest::newRow("Recovery=0") << m + "Recovery=0\r\n"
                                    << "Recovery" << QVariant(false);
        QTest::newRow("RemindMinutes=15") << m + "RemindMinutes=15\r\n"
                                          << "RemindMinutes" << QVariant(15);
        // A value that is not a number gives 0, which is also the default of RemindMinutes.
        QTest::newRow("RemindMinutes=soon") << m + "RemindMinutes=soon\r\n"
                                            << "RemindMinutes" << QVariant(0);
        // A relative PasswordFile is resolved against the settings file's folder (m_dir here); an
        // absolute path is kept, and an empty value gives an empty string.
        QTest::newRow("password file beside the settings")
            << m + "PasswordFile=secret/smtp\r\n"
            << "PasswordFile" << QVariant(m_dir.filePath("secret/smtp"));
        QTest::newRow("password file absolute") << m + "PasswordFile=/run/pw\r\n"
                                                << "PasswordFile" << QVariant("/run/pw");
        QTest::newRow("no password file") << m + "PasswordFile=\r\n"
                                          << "PasswordFile" << QVariant(QString());
        // Subject is read only from [Mail], so a Subject under [ComPort] leaves the default in
        // place.
        QTest::newRow("subject in other section ignored")
            << c + "Subject=x\r\n"
            << "Subject" << QVariant("Tallycord - COM Error.");
    }

    // Every row starts from init's clean state, so only the row's content differs from a first
    // run.
    void readValues() {
        QFETCH(QByteArray, content);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        Put(m_iniPath, content);
        SettingsStore store = MakeStore();
        store.Load();
        QCOMPARE(Field(field), expected);
    }

    void roundTrip_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("storedLine");
        QTest::addColumn<QString>("reloaded");
        // A format with a trailing blank is stored in quotes, so the blank survives the reload.
        QTest::newRow("format with trailing blank")
            << "DateTimeFormat"
            << "hh:nn:ss, " << QByteArray("DateTimeFormat=\"hh:nn:ss, \"") << "hh:nn:ss, ";
        // Only the outer quotes are added; quotes inside the value are written as they are and
        // come back unchanged.
        QTest::newRow("format with leading blank and quotes")
            << "DateTimeFormat"
            << " \"at\" hh" << QByteArray("DateTimeFormat=\" \"at\" hh\"") << " \"at\" hh";
        // An empty format is written as two quotes.
        QTest::newRow("empty format") << "DateTimeFormat"
                                      << "" << QByteArray("DateTimeFormat=\"\"") << "";
        QTest::newRow("separator") << "Separator"
                                   << ";" << QByteArray("Separator=;") << ";";
        // Start is written without quotes, so its leading blank is lost on reload: " <S>" comes
        // back as "<S>".
        QTest::newRow("start flag with leading blank")
            << "Start"
            << " <S>" << QByteArray("Start= <S>") << "<S>";
    }

    void roundTrip() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QByteArray, storedLine);
        QFETCH(QString, reloaded);
        {
            SettingsStore store = MakeStore();
            store.Load();
            if (field == u"DateTimeFormat") {
                m_model.DateTimeFormat = value;
            } else if (field == u"Separator") {
                m_model.Separator = value;
            } else {
                m_options->SetStart(value);
            }
            store.Save();
        }
        const QByteArray content = ContentOf(m_iniPath);
        QVERIFY2(content.contains("\r\n" + storedLine + "\r\n"), content.constData());
        // Nothing else changed: apart from that line the file is the fresh one.
        const QByteArray key = storedLine.left(storedLine.indexOf('=') + 1);
        QByteArray expectedFile = kFreshFile;
        const qsizetype at = expectedFile.indexOf("\r\n" + key) + 2;
        expectedFile.replace(at, expectedFile.indexOf("\r\n", at) - at, storedLine);
        QCOMPARE(content, expectedFile);

        // init resets the model, options and port and deletes the file, so the saved content is
        // loaded again from a first-run state.
        init();
        Put(m_iniPath, content);
        SettingsStore store = MakeStore();
        store.Load();
        QCOMPARE(Field(field).toString(), reloaded);
    }

    // MaxPacket is read from [ComPort] and written back; a file without it stays without it
    // as long as the default is in force.
    void maxPacket_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int32_t>("loaded");
        QTest::addColumn<int32_t>("changedTo");
        QTest::addColumn<QByteArray>("storedLine");
        // Absent and unchanged from 1024: no MaxPacket line is written.
        QTest::newRow("absent stays absent") << QByteArray() << 1024 << 1024 << QByteArray();
        // Absent but changed from 1024: the line is added.
        QTest::newRow("absent, then set")
            << QByteArray() << 1024 << 4096 << QByteArray("MaxPacket=4096");
        QTest::newRow("longer packets")
            << QByteArray("MaxPacket=4096") << 4096 << 4096 << QByteArray("MaxPacket=4096");
        // 0 loads as 0 and is written back as 0.
        QTest::newRow("no limit") << QByteArray("MaxPacket=0") << 0 << 0
                                  << QByteArray("MaxPacket=0");
        // A line that is already in the file is written back, even at the default value.
        QTest::newRow("default written out is kept")
            << QByteArray("MaxPacket=1024") << 1024 << 1024 << QByteArray("MaxPacket=1024");
        // A value that is not a number loads the default 1024, and because the key existed it is
        // written back as MaxPacket=1024.
        QTest::newRow("not a number")
            << QByteArray("MaxPacket=lots") << 1024 << 1024 << QByteArray("MaxPacket=1024");
    }

    void maxPacket() {
        QFETCH(QByteArray, line);
        QFETCH(int32_t, loaded);
        QFETCH(int32_t, changedTo);
        QFETCH(QByteArray, storedLine);
        // The CRLF is added only when the row has a line, so an absent row leaves just the Debug
        // key.
        Put(m_iniPath, "[ComPort]\r\nDebug=0\r\n" + (line.isEmpty() ? line : line + "\r\n"));
        SettingsStore store = MakeStore();
        store.Load();
        QCOMPARE(m_model.MaxPacket, loaded);
        m_model.MaxPacket = changedTo;
        store.Save();
        const QByteArray content = ContentOf(m_iniPath);
        // Exactly one MaxPacket key, or none when the row expects the key to stay absent.
        QCOMPARE(content.count("MaxPacket"), storedLine.isEmpty() ? 0 : 1);
        if (!storedLine.isEmpty()) {
            QVERIFY2(content.contains("\r\n" + storedLine + "\r\n"), content.constData());
        }
    }

    // A format that was unquoted in the file comes back quoted after a save, even though its value
    // did not change.
    void handWrittenFormatIsWrittenBackQuoted() {
        Put(m_iniPath, "[ComPort]\r\nDateTimeFormat=hh:nn:ss,\r\n");
        SettingsStore store = MakeStore();
        store.Load();
        QCOMPARE(m_model.DateTimeFormat, QStringLiteral("hh:nn:ss,"));
        store.Save();
        QVERIFY(ContentOf(m_iniPath).contains("\r\nDateTimeFormat=\"hh:nn:ss,\"\r\n"));
    }

    void unknownLinesSurviveASave() {
        const QByteArray before =
            "; kept by hand\r\n"
            "[ComPort]\r\n"
            "MyKey=mine\r\n"
            "Debug=0\r\n"
            "\r\n"
            "[Other]\r\n"
            "X=1\r\n"
            "\r\n"
            "[Mail]\r\n"
            "Packets=5\r\n"
            "Password=\r\n";
        Put(m_iniPath, before);
        SettingsStore store = MakeStore();
        store.Load();
        store.Save();
        const QByteArray after = ContentOf(m_iniPath);
        // The comment line and the unknown key keep their places; known keys that were missing are
        // appended after the existing ones in their section, starting with the port's.
        QVERIFY(
            after.startsWith("; kept by hand\r\n[ComPort]\r\nMyKey=mine\r\nDebug=0\r\nPort=COM1"));
        // The unknown [Other] section stays between [ComPort] and [Mail], and the missing [Mail]
        // keys follow the ones the file already had.
        QVERIFY(
            after.contains("Separator=,\r\n\r\n[Other]\r\nX=1\r\n\r\n[Mail]\r\nPackets=5\r\n"
                           "Password=\r\nSeconds=30\r\n"));
    }

    // Without a store that keeps the password or the token, the file's key is left as it was:
    // erasing it would lose the secret for every later run. A secret typed in this run is not
    // written either; the [Mail] Password key is in every file, the [Webhook] Token key only
    // where a user put it.
    void passwordKeyWithoutAStore_data() {
        QTest::addColumn<QByteArray>("section");  // with its first key; the secret's line and
        QTest::addColumn<QByteArray>("line");     // a last key follow
        QTest::addColumn<QString>("typed");       // the secret as the run leaves it
        QTest::addColumn<QByteArray>("after");    // empty: no key at all
        const QByteArray mail = "[Mail]\r\nUsername=me\r\n";
        const QByteArray webhook = "[Webhook]\r\nURL=http://h/x\r\n";
        // A quoted password with a trailing blank loads as "s3cret ", and its line is written back
        // exactly as it stood.
        QTest::newRow("kept as it was") << mail << QByteArray("Password=\"s3cret \"\r\n")
                                        << "s3cret " << QByteArray("Password=\"s3cret \"\r\n");
        QTest::newRow("a new one is not written") << mail << QByteArray("Password=s3cret\r\n")
                                                  << "n3w" << QByteArray("Password=s3cret\r\n");
        QTest::newRow("removed by the user")
            << mail << QByteArray("Password=s3cret\r\n") << "" << QByteArray("Password=\r\n");
        // Mail always gets a Password key, written empty when the file had none.
        QTest::newRow("no key: added empty")
            << mail << QByteArray() << "n3w" << QByteArray("Password=\r\n");
        QTest::newRow("token kept as it was")
            << webhook << QByteArray("Token=tk_1\r\n") << "tk_1" << QByteArray("Token=tk_1\r\n");
        QTest::newRow("a new token is not written")
            << webhook << QByteArray("Token=tk_1\r\n") << "tk_n3w" << QByteArray("Token=tk_1\r\n");
        QTest::newRow("token removed by the user")
            << webhook << QByteArray("Token=tk_1\r\n") << "" << QByteArray("Token=\r\n");
        // With no Token key in the file, none is added, whatever was typed.
        QTest::newRow("no token key: none added")
            << webhook << QByteArray() << "tk_n3w" << QByteArray();
    }

    void passwordKeyWithoutAStore() {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, line);
        QFETCH(QString, typed);
        QFETCH(QByteArray, after);
        // Mail rows use [Mail] Password and MailPassword; the other rows use [Webhook] Token and
        // WebhookToken. A last key follows the secret's line, so that line is never the file's
        // last.
        const bool mail = section.startsWith("[Mail]");
        const QString name = mail ? QStringLiteral("Mail") : QStringLiteral("Webhook");
        const QString key = mail ? QStringLiteral("Password") : QStringLiteral("Token");
        QString& secret = mail ? m_model.MailPassword : m_model.WebhookToken;
        Put(m_iniPath, section + line + (mail ? "Subject=Hi\r\n" : "Format=json\r\n"));
        SettingsStore store = MakeStore();
        store.Load();
        // Load gives the model the file's own value, read separately here through IniFile for
        // comparison.
        QCOMPARE(secret, IniFile(m_iniPath).ReadString(name, key, {}));
        secret = typed;
        store.Save();
        const QByteArray content = ContentOf(m_iniPath);
        // The CRLF in front makes after match a whole line; an empty after matches any CRLF, and
        // the next check covers that case.
        QVERIFY2(content.contains("\r\n" + after), content.constData());
        // ValueExists distinguishes an empty key from a missing one.
        QCOMPARE(IniFile(m_iniPath).ValueExists(name, key), !after.isEmpty());
        // The typed secret may appear in the file only if it was already in the original line.
        QVERIFY(typed.isEmpty() || line.contains(typed.toUtf8()) ||
                !content.contains(typed.toUtf8()));
    }

    // The whole save, the port's keys included, is one replacement of the file.
    void oneWritePerSave() {
        Put(m_iniPath, kFreshFile);
        SettingsStore store = MakeStore();
        store.Load();
        m_options->SetEnd(QStringLiteral("new"));
        m_model.MailSubject = QStringLiteral("changed");

        // Watches the folder for files closed after writing and for files renamed into it;
        // non-blocking, so the read loop ends once no events are queued.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_dir.path()).constData(),
                                    IN_CLOSE_WRITE | IN_MOVED_TO) >= 0);
        store.Save();

        QStringList changes;  // what happened to the settings file, in order
        alignas(inotify_event) char buffer[8192];
        ssize_t length = 0;
        // Events are packed one after another, each a fixed header followed by len bytes of name;
        // a write straight into Tallycord.ini would show as "written", so a single "replaced"
        // means the file arrived by one rename.
        while ((length = ::read(watch, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && QByteArray(event->name) == "Tallycord.ini") {
                    changes << ((event->mask & IN_MOVED_TO) ? "replaced" : "written");
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        QCOMPARE(changes, QStringList{"replaced"});
        const QByteArray content = ContentOf(m_iniPath);
        // Both an option and a model field changed, so the one replacement must carry both
        // changes.
        QVERIFY(content.contains("\r\nEnd=new\r\n"));
        QVERIFY(content.endsWith(
            "\r\nSubject=changed\r\nStartTLS=0\r\nRecovery=1\r\nRemindMinutes=0\r\n"));
    }

    // The relative path is written back as typed, not as the absolute path Load resolves it to
    // (see readValues).
    void passwordFileKeyIsKeptAsTypedAndNeverAdded() {
        Put(m_iniPath, "[Mail]\r\nPasswordFile=secret/smtp\r\n");
        SettingsStore store = MakeStore();
        store.Load();
        store.Save();
        QVERIFY(ContentOf(m_iniPath).startsWith("[Mail]\r\nPasswordFile=secret/smtp\r\n"));

        // A first-run save does not add a PasswordFile key.
        QFile::remove(m_iniPath);
        SettingsStore fresh = MakeStore();
        fresh.Load();
        fresh.Save();
        QVERIFY(!ContentOf(m_iniPath).contains("PasswordFile"));
    }

    // A file written before webhooks existed, saved with nothing changed, stays as it was: no
    // empty [Webhook] section is added.
    void fileWithoutWebhookIsSavedByteForByte() {
        // The first store creates the file from defaults; the second loads it and saves it again,
        // and both results must be the same bytes.
        SettingsStore first = MakeStore();
        first.Load();
        first.Save();
        const QByteArray before = ContentOf(m_iniPath);
        QVERIFY(!before.isEmpty());
        SettingsStore again = MakeStore();
        again.Load();
        again.Save();
        QCOMPARE(ContentOf(m_iniPath), before);
        QVERIFY(!before.contains("Webhook"));
    }

    void webhookKeys_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("tokenFile");
        // TokenFile, like PasswordFile, loads as a path resolved against m_dir.
        QTest::newRow("every key")
            << QByteArray(
                   "[Webhook]\r\nEnabled=1\r\nURL=https://ntfy.sh/plant-7\r\n"
                   "Format=ntfy\r\nToken=tk_123\r\nTokenFile=secret/hook\r\n")
            << true << "https://ntfy.sh/plant-7"
            << "ntfy"
            << "tk_123" << m_dir.filePath("secret/hook");
        // Keys that are present at their default values stay in the file after a save.
        QTest::newRow("defaults written out")
            << QByteArray("[Webhook]\r\nEnabled=0\r\nURL=\r\nFormat=json\r\nToken=\r\n") << false
            << ""
            << "json"
            << ""
            << "";
        // Missing keys read as their defaults: disabled, json format, no token and no token file.
        QTest::newRow("only the URL")
            << QByteArray("[Webhook]\r\nURL=http://10.0.0.2:8123/api/webhook/x\r\n") << false
            << "http://10.0.0.2:8123/api/webhook/x"
            << "json"
            << ""
            << "";
    }

    // Read as written, and a save with nothing changed leaves the section as it was: no key
    // added, TokenFile kept as typed.
    void webhookKeys() {
        QFETCH(QByteArray, section);
        QFETCH(bool, enabled);
        QFETCH(QString, url);
        QFETCH(QString, format);
        QFETCH(QString, token);
        QFETCH(QString, tokenFile);
        SettingsStore store = LoadWithSection(section);
        QCOMPARE(m_model.WebhookEnabled, enabled);
        QCOMPARE(m_model.WebhookURL, url);
        QCOMPARE(m_model.WebhookFormat, format);
        QCOMPARE(m_model.WebhookToken, token);
        QCOMPARE(m_model.WebhookTokenFile, tokenFile);
        store.Save();
        // The section is trimmed because SectionOf returns it without its final CRLF.
        QCOMPARE(SectionOf(ContentOf(m_iniPath), "[Webhook]"), section.trimmed());
    }

    // A change is written; keys still at their defaults stay out of the file.
    void webhookChangesAreWritten() {
        // Only Enabled and URL differ from their defaults, so the new section at the end of the
        // file holds just those two keys.
        SettingsStore store = MakeStore();
        store.Load();
        m_model.WebhookEnabled = true;
        m_model.WebhookURL = QStringLiteral("https://hooks.example.com/services/T/B/X");
        store.Save();
        const QByteArray content = ContentOf(m_iniPath);
        QVERIFY2(content.endsWith("[Webhook]\r\nEnabled=1\r\n"
                                  "URL=https://hooks.example.com/services/T/B/X\r\n"),
                 content.constData());
    }

    void mqttKeys_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QStringList>("expected");  // every field of the model, as text
        // PasswordFile loads resolved against m_dir; QoS=0 shows a value other than the default 1
        // being read.
        QTest::newRow("every key")
            << QByteArray(
                   "[MQTT]\r\nEnabled=1\r\nBroker=broker.plant.lan\r\nPort=8883\r\n"
                   "TLS=1\r\nUsername=line-4\r\nPasswordFile=secret/mqtt\r\n"
                   "Topic=plant/line-4\r\nClientId=scale-4\r\nQoS=0\r\nPayload=raw\r\n"
                   "QueueLimit=500\r\n")
            << QStringList{"1",
                           "broker.plant.lan",
                           "8883",
                           "1",
                           "line-4",
                           m_dir.filePath("secret/mqtt"),
                           "plant/line-4",
                           "scale-4",
                           "0",
                           "raw",
                           "500"};
        // The default values: port 1883, QoS 1, json payload and a queue limit of 100000.
        QTest::newRow("defaults written out")
            << QByteArray(
                   "[MQTT]\r\nEnabled=0\r\nBroker=\r\nPort=1883\r\nTLS=0\r\n"
                   "Username=\r\nTopic=\r\nClientId=\r\nQoS=1\r\nPayload=json\r\n"
                   "QueueLimit=100000\r\n")
            << QStringList{"0", "", "1883", "0", "", "", "", "", "1", "json", "100000"};
        // Keys missing from the section read as the defaults of the previous row.
        QTest::newRow("only the broker")
            << QByteArray("[MQTT]\r\nBroker=10.0.0.5\r\n")
            << QStringList{"0", "10.0.0.5", "1883", "0", "", "", "", "", "1", "json", "100000"};
    }

    // Read as written, and a save with nothing changed leaves the section as it was: no key
    // added, PasswordFile kept as typed, no password written.
    void mqttKeys() {
        QFETCH(QByteArray, section);
        QFETCH(QStringList, expected);
        SettingsStore store = LoadWithSection(section);
        // Numbers and booleans go through QString::number, so true reads as "1".
        const QStringList read = {QString::number(m_model.MqttEnabled),
                                  m_model.MqttBroker,
                                  QString::number(m_model.MqttPort),
                                  QString::number(m_model.MqttTLS),
                                  m_model.MqttUsername,
                                  m_model.MqttPasswordFile,
                                  m_model.MqttTopic,
                                  m_model.MqttClientId,
                                  QString::number(m_model.MqttQoS),
                                  m_model.MqttPayload,
                                  QString::number(m_model.MqttQueueLimit)};
        QCOMPARE(read, expected);
        // A password set in the model must not reach the file.
        m_model.MqttPassword = QStringLiteral("from-the-credential-store");
        store.Save();
        const QByteArray after = ContentOf(m_iniPath);
        QCOMPARE(SectionOf(after, "[MQTT]"), section.trimmed());
        QVERIFY(!after.contains("from-the-credential-store"));
    }

    // A file written before MQTT existed stays without the section; a change is written, and
    // keys still at their defaults stay out of the file.
    void mqttSectionOnlyWhenSet() {
        // A first-run save has no MQTT section.
        SettingsStore first = MakeStore();
        first.Load();
        first.Save();
        QVERIFY(!ContentOf(m_iniPath).contains("MQTT"));

        SettingsStore store = MakeStore();
        store.Load();
        // Three keys differ from their defaults, so the new section at the end holds exactly those
        // three, in this order.
        m_model.MqttEnabled = true;
        m_model.MqttBroker = QStringLiteral("broker.plant.lan");
        m_model.MqttQueueLimit = 2000;
        store.Save();
        const QByteArray content = ContentOf(m_iniPath);
        QVERIFY2(content.endsWith("[MQTT]\r\nEnabled=1\r\nBroker=broker.plant.lan\r\n"
                                  "QueueLimit=2000\r\n"),
                 content.constData());
    }

    void failedSaveLeavesTheFileAndALaterSaveRetries() {
        // Root ignores permissions: while "End" is being saved the folder is swapped for a
        // plain file, so that write cannot create anything there.
        const QString folder = m_dir.filePath(QStringLiteral("app"));
        const QString moved = m_dir.filePath(QStringLiteral("app-moved"));
        QVERIFY(QDir().mkpath(folder));
        m_iniPath = folder + QStringLiteral("/Tallycord.ini");
        Put(m_iniPath, "[ComPort]\r\nEnd=old\r\n");

        // The hook runs on the first read of End during the save: it renames the folder away and
        // puts a plain file with the folder's name in its place. Once swapped is true, later reads
        // of End leave the files alone.
        bool swapped = false;
        m_options->OnEndRead = [&] {
            if (swapped) {
                return;
            }
            swapped = QDir().rename(folder, moved);
            Put(folder, "not a folder");
        };
        SettingsStore store = MakeStore();
        store.Load();
        m_options->SetEnd(QStringLiteral("new"));
        m_model.MailSubject = QStringLiteral("changed");

        // Save reports the failure by throwing EIniFileException, whose message names the path it
        // could not write.
        QString message;
        try {
            store.Save();
        } catch (const EIniFileException& error) {
            message = error.Message();
        }
        QVERIFY(swapped);
        QCOMPARE(message, QStringLiteral("Unable to write to ") + m_iniPath);
        // The failed save keeps the store bound, so a later Save can try again.
        QVERIFY(store.IsBound());

        // Undoes the swap; the file is still the one from before the save, untouched.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(moved, folder));
        QCOMPARE(ContentOf(m_iniPath), QByteArray("[ComPort]\r\nEnd=old\r\n"));

        // The retry writes the values changed before the failed save: End in place, missing keys
        // appended after it, and the changed Subject in [Mail].
        store.Save();
        QVERIFY(!store.IsBound());
        const QByteArray complete = ContentOf(m_iniPath);
        QVERIFY(complete.startsWith("[ComPort]\r\nEnd=new\r\nPort=COM1\r\n"));
        QVERIFY(
            complete.endsWith("\r\nSubject=changed\r\nStartTLS=0\r\nRecovery=1\r\n"
                              "RemindMinutes=0\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
