/*
 * Tests IniFile against exact bytes on disk, using Qt Test data-driven cases. Each case writes raw
 * content into a file in one temporary folder and builds an IniFile on that path. It then compares
 * either what ReadString, ReadInteger or ReadBool return, or the file's bytes after the Write
 * calls and UpdateFile. Writes stay in memory until UpdateFile, and that is where failures appear
 * as EIniFileException with a message and a system error text. The last cases use a file-size
 * limit and the locks from FileLocks.h to check that a failed save leaves the old file whole and
 * that a folder taking no new file gets the file rewritten in place.
 */
#include "FileLocks.h"
#include "settings/IniFile.h"

#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <memory>

#include <sys/stat.h>

class TestIniFile : public QObject {
    Q_OBJECT

private:
    // One folder shared by every test and removed when the test object is destroyed; most cases
    // reuse the same settings.ini inside it, so each case overwrites what the previous one left.
    QTemporaryDir m_dir;

    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

    // Truncates and rewrites settings.ini with exactly the given bytes and returns its path. The
    // QFile closes when the function returns, so the content is on disk before the caller builds
    // an IniFile. A failure stops the whole run, because no case could mean anything without its
    // input.
    QString WithContent(const QByteArray& content) const {
        const QString path = PathOf(QStringLiteral("settings.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0) {
            qFatal("cannot prepare the settings file");
        }
        return path;
    }

    // Yields a marker instead of empty bytes when the file cannot be opened, so a vanished file
    // never compares equal to an expected empty file.
    static QByteArray ContentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private slots:
    // Qt Test runs this before every other slot, so a folder that could not be created fails at
    // once instead of inside each case.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // Section header shared by most rows; rows that test the header itself build their own
        // content.
        const QByteArray a = "[A]\r\n";
        QTest::newRow("plain") << a + "K=value\r\n"
                               << "A"
                               << "K"
                               << "value";
        QTest::newRow("blanks trimmed") << a + "K= \t value \t \r\n"
                                        << "A"
                                        << "K"
                                        << "value";
        // Blanks outside the quotes are trimmed first, then one matching outer pair is removed, so
        // blanks inside the quotes survive.
        QTest::newRow("double quotes keep blanks") << a + "K= \"  in  \" \r\n"
                                                   << "A"
                                                   << "K"
                                                   << "  in  ";
        QTest::newRow("single quotes") << a + "K='x'\r\n"
                                       << "A"
                                       << "K"
                                       << "x";
        QTest::newRow("only one pair removed") << a + "K=\"\"x\"\"\r\n"
                                               << "A"
                                               << "K"
                                               << "\"x\"";
        QTest::newRow("mismatched quotes kept") << a + "K=\"x'\r\n"
                                                << "A"
                                                << "K"
                                                << "\"x'";
        QTest::newRow("lone quote kept") << a + "K=\"\r\n"
                                         << "A"
                                         << "K"
                                         << "\"";
        QTest::newRow("quotes inside kept") << a + "K=a\"b\"\r\n"
                                            << "A"
                                            << "K"
                                            << "a\"b\"";
        QTest::newRow("empty quotes") << a + "K=\"\"\r\n"
                                      << "A"
                                      << "K"
                                      << "";
        // A key that is present with nothing after the equals sign yields an empty string, not the
        // default.
        QTest::newRow("empty value is not the default") << a + "K=\r\n"
                                                        << "A"
                                                        << "K"
                                                        << "";
        QTest::newRow("equals inside value") << a + "K=a=b\r\n"
                                             << "A"
                                             << "K"
                                             << "a=b";
        // Section and key names match regardless of case: "Mail" finds [mail] and "Packets" finds
        // packets.
        QTest::newRow("section case") << QByteArray("[mail]\r\npackets=5\r\n") << "Mail"
                                      << "Packets"
                                      << "5";
        QTest::newRow("blanks around names") << QByteArray(" [ A ] \r\n  K  =v\r\n") << "A"
                                             << "K"
                                             << "v";
        QTest::newRow("LF lines") << QByteArray("[A]\nK=v\nL=w\n") << "A"
                                  << "L"
                                  << "w";
        QTest::newRow("no final line break") << a + "K=v"
                                             << "A"
                                             << "K"
                                             << "v";
        // The leading UTF-8 byte order mark is skipped before the first header is parsed, and
        // values are decoded as UTF-8.
        QTest::newRow("UTF-8 and byte order mark") << QByteArray(
                                                          "\xEF\xBB\xBF[A]\r\nK=Gr\xC3\xBC\xC3\x9F"
                                                          "e\r\n")
                                                   << "A"
                                                   << "K" << QString::fromUtf8("Grüße");
        QTest::newRow("first of two keys") << a + "K=1\r\nK=2\r\n"
                                           << "A"
                                           << "K"
                                           << "1";
        // Only the first section with a matching name is searched: L exists only under the later
        // [a], so the lookup in [A] falls back to the default.
        QTest::newRow("first of two sections") << a + "K=1\r\n[a]\r\nK=2\r\nL=3\r\n"
                                               << "A"
                                               << "L"
                                               << "default";
        QTest::newRow("missing key") << a + "K=1\r\n"
                                     << "A"
                                     << "X"
                                     << "default";
        QTest::newRow("missing section") << a + "K=1\r\n"
                                         << "B"
                                         << "K"
                                         << "default";
        QTest::newRow("key of another section") << a + "K=1\r\n[B]\r\nX=2\r\n"
                                                << "A"
                                                << "X"
                                                << "default";
        // Entries above the first header belong to no section and are never found.
        QTest::newRow("key before any section") << QByteArray("K=1\r\n[A]\r\n") << "A"
                                                << "K"
                                                << "default";
        QTest::newRow("comment is no entry") << a + ";K=1\r\n"
                                             << "A"
                                             << "K"
                                             << "default";
        QTest::newRow("empty file") << QByteArray() << "A"
                                    << "K"
                                    << "default";
    }

    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const IniFile ini(WithContent(content));
        QCOMPARE(ini.ReadString(section, key, QStringLiteral("default")), expected);
    }

    // Reading a file that does not exist gives the defaults and must not create the file as a side
    // effect.
    void readStringFromMissingFile() {
        const IniFile ini(PathOf(QStringLiteral("absent.ini")));
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("d")),
                 QStringLiteral("d"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("K"), 7), 7);
        QVERIFY(!QFile::exists(PathOf(QStringLiteral("absent.ini"))));
    }

    // Values are cut to 2047 UTF-8 bytes. The 3000-byte row keeps 2046 x plus "y", which is 2047
    // bytes. Quotes are removed before cutting, so a quoted 2047-byte value survives whole. In the
    // last row the two-byte character would end at byte 2048, so it is dropped entirely, leaving
    // 2046 bytes.
    void readCutsLongValues_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("2047 kept") << QByteArray(2047, 'x') << QByteArray(2047, 'x');
        QTest::newRow("3000 cut") << QByteArray(2046, 'x') + "yz" + QByteArray(952, 'w')
                                  << QByteArray(2046, 'x') + "y";
        QTest::newRow("cut after quotes removed")
            << "\"" + QByteArray(2047, 'x') + "\"" << QByteArray(2047, 'x');
        QTest::newRow("no half character")
            << QByteArray(2046, 'x') + "\xC3\xA9" << QByteArray(2046, 'x');
    }

    void readCutsLongValues() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        const IniFile ini(WithContent("[A]\r\nK=" + value + "\r\n"));
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("K"), {}).toUtf8(), expected);
    }

    // Every row that is not a whole 32-bit integer must give the default -77, so the default
    // itself marks the rejected forms.
    void readInteger_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        const int def = -77;
        QTest::newRow("decimal") << QByteArray("45") << 45;
        QTest::newRow("blanks before") << QByteArray("   45") << 45;
        QTest::newRow("quoted") << QByteArray("\"12\"") << 12;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("leading zeros") << QByteArray("007") << 7;
        QTest::newRow("plus") << QByteArray("+7") << 7;
        QTest::newRow("minus") << QByteArray("-5") << -5;
        // Hex may be written with $, x, X, 0x or 0X, after an optional sign: "-$10" is minus 16.
        QTest::newRow("$ hex") << QByteArray("$1E") << 30;
        QTest::newRow("x hex") << QByteArray("x1e") << 30;
        QTest::newRow("X hex") << QByteArray("X1E") << 30;
        QTest::newRow("0x hex") << QByteArray("0x1E") << 30;
        QTest::newRow("0X hex") << QByteArray("0X1e") << 30;
        QTest::newRow("minus hex") << QByteArray("-$10") << -16;
        QTest::newRow("plus hex") << QByteArray("+0x10") << 16;
        // Eight hex digits fill all 32 bits and wrap to -1, while a ninth digit ("$100000000") no
        // longer fits and gives the default.
        QTest::newRow("hex all bits") << QByteArray("$FFFFFFFF") << -1;
        QTest::newRow("hex too wide") << QByteArray("$100000000") << def;
        QTest::newRow("max") << QByteArray("2147483647") << 2147483647;
        // Decimal values outside the int range are rejected rather than wrapped: 2147483648 is one
        // above the maximum and gives the default.
        QTest::newRow("above max") << QByteArray("2147483648") << def;
        QTest::newRow("min") << QByteArray("-2147483648") << int{INT32_MIN};
        QTest::newRow("below min") << QByteArray("-2147483649") << def;
        QTest::newRow("huge") << QByteArray("99999999999999999999999") << def;
        QTest::newRow("letters") << QByteArray("abc") << def;
        QTest::newRow("empty") << QByteArray("") << def;
        QTest::newRow("trailing junk") << QByteArray("12abc") << def;
        QTest::newRow("inner blank") << QByteArray("1 2") << def;
        QTest::newRow("fraction") << QByteArray("1.5") << def;
        QTest::newRow("bad hex digit") << QByteArray("0x1G") << def;
        QTest::newRow("prefix only") << QByteArray("0x") << def;
        QTest::newRow("dollar only") << QByteArray("$") << def;
        QTest::newRow("sign only") << QByteArray("-") << def;
        QTest::newRow("two signs") << QByteArray("--1") << def;
        QTest::newRow("sign after prefix") << QByteArray("$-1") << def;
    }

    void readInteger() {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        const IniFile ini(WithContent("[Mail]\r\nPackets=" + value + "\r\n"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Mail"), QStringLiteral("Packets"), -77), expected);
    }

    // A value that parses as an integer decides the result, nonzero meaning true, including "0x1"
    // and "-1". Anything else, such as "true" or an empty value, returns the default unchanged.
    void readBool_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");
        QTest::newRow("0 with default on") << QByteArray("0") << true << false;
        QTest::newRow("1 with default off") << QByteArray("1") << false << true;
        QTest::newRow("2 is on") << QByteArray("2") << false << true;
        QTest::newRow("0x1 is on") << QByteArray("0x1") << false << true;
        QTest::newRow("-1 is on") << QByteArray("-1") << false << true;
        QTest::newRow("$0 is off") << QByteArray("$0") << true << false;
        QTest::newRow("true gives default on") << QByteArray("true") << true << true;
        QTest::newRow("true gives default off") << QByteArray("true") << false << false;
        QTest::newRow("empty gives default on") << QByteArray("") << true << true;
        QTest::newRow("empty gives default off") << QByteArray("") << false << false;
    }

    void readBool() {
        QFETCH(QByteArray, value);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        const IniFile ini(WithContent("[ComPort]\r\nDebug=" + value + "\r\n"));
        QCOMPARE(ini.ReadBool(QStringLiteral("ComPort"), QStringLiteral("Debug"), def), expected);
    }

    // Each row gives the bytes before a write and the exact bytes expected after UpdateFile, so
    // line breaks, order and untouched lines are all checked.
    void writeString_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // The existing line is found through the case-insensitive section [a] and the blank-padded
        // key " k ". It is rewritten as "k=9", keeping the file's spelling of the key but dropping
        // the blanks, while the comment and the other lines stay as they were.
        QTest::newRow("in place, other case, other lines kept")
            << QByteArray("; note\r\n[a]\r\nfoo=bar\r\n k = 1\r\nL=2\r\n") << "A"
            << "K"
            << "9" << QByteArray("; note\r\n[a]\r\nfoo=bar\r\nk=9\r\nL=2\r\n");
        // A new key goes after the last entry of its section but before the blank line that
        // separates it from [B].
        QTest::newRow("appended at end of its section")
            << QByteArray("[A]\r\nK=1\r\n\r\n[B]\r\nX=1\r\n") << "A"
            << "N"
            << "5" << QByteArray("[A]\r\nK=1\r\nN=5\r\n\r\n[B]\r\nX=1\r\n");
        // A comment line inside the section counts as part of it, so the new key goes after the
        // comment.
        QTest::newRow("appended after unknown lines of the section")
            << QByteArray("[A]\r\nK=1\r\n;c\r\n[B]\r\n") << "A"
            << "N"
            << "5" << QByteArray("[A]\r\nK=1\r\n;c\r\nN=5\r\n[B]\r\n");
        // A missing section is appended at the end of the file, after one blank line.
        QTest::newRow("missing section added at the end")
            << QByteArray("[A]\r\nK=1\r\n") << "B"
            << "X"
            << "1" << QByteArray("[A]\r\nK=1\r\n\r\n[B]\r\nX=1\r\n");
        // A last line without a break gets CRLF before the new entry is added.
        QTest::newRow("last line without break") << QByteArray("[A]\r\nK=1") << "A"
                                                 << "L"
                                                 << "2" << QByteArray("[A]\r\nK=1\r\nL=2\r\n");
        QTest::newRow("LF lines keep their breaks") << QByteArray("[A]\nK=1\nL=2\n") << "A"
                                                    << "K"
                                                    << "3" << QByteArray("[A]\nK=3\nL=2\n");
        // Written values are stored byte for byte, with no quoting, trimming or comment handling.
        QTest::newRow("value written unchanged")
            << QByteArray("[A]\r\n") << "A"
            << "K"
            << " \"x\" ;y " << QByteArray("[A]\r\nK= \"x\" ;y \r\n");
        QTest::newRow("empty value") << QByteArray("[A]\r\nK=secret\r\n") << "A"
                                     << "K"
                                     << "" << QByteArray("[A]\r\nK=\r\n");
        QTest::newRow("only the first section of a name")
            << QByteArray("[A]\r\nK=1\r\n[a]\r\nK=2\r\n") << "A"
            << "K"
            << "3" << QByteArray("[A]\r\nK=3\r\n[a]\r\nK=2\r\n");
        // A commented-out entry is not the key, so the write adds a new line instead of replacing
        // the comment.
        QTest::newRow("comment that looks like the key")
            << QByteArray("[A]\r\n;K=1\r\n") << "A"
            << "K"
            << "2" << QByteArray("[A]\r\n;K=1\r\nK=2\r\n");
        QTest::newRow("byte order mark kept") << QByteArray("\xEF\xBB\xBF[A]\r\nK=1\r\n") << "A"
                                              << "K"
                                              << "2" << QByteArray("\xEF\xBB\xBF[A]\r\nK=2\r\n");
        // Bytes that are not valid UTF-8 in other lines must reach the file unchanged.
        QTest::newRow("bytes that are not UTF-8 kept")
            << QByteArray("[A]\r\nX=\xE9t\xE9\r\nK=1\r\n") << "A"
            << "K"
            << "2" << QByteArray("[A]\r\nX=\xE9t\xE9\r\nK=2\r\n");
        QTest::newRow("empty file") << QByteArray() << "A"
                                    << "K"
                                    << "v" << QByteArray("[A]\r\nK=v\r\n");
    }

    void writeString() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString path = WithContent(before);
        IniFile ini(path);
        ini.WriteString(section, key, value);
        QCOMPARE(ContentOf(path), before);  // nothing reaches the file before UpdateFile
        ini.UpdateFile();
        QCOMPARE(ContentOf(path), after);
    }

    // Integers are written in decimal even where the old value was hex; the minimum int is built
    // as -2147483647 - 1. Booleans are written as 1 and 0.
    void writeNumbersAndBooleans() {
        const QString path = WithContent("[A]\r\nI=$10\r\nB=true\r\n");
        IniFile ini(path);
        ini.WriteInteger(QStringLiteral("A"), QStringLiteral("I"), -2147483647 - 1);
        ini.WriteBool(QStringLiteral("A"), QStringLiteral("B"), true);
        ini.WriteBool(QStringLiteral("A"), QStringLiteral("C"), false);
        ini.UpdateFile();
        QCOMPARE(ContentOf(path), QByteArray("[A]\r\nI=-2147483648\r\nB=1\r\nC=0\r\n"));
        // Reading after the save returns the written minimum, so the written text parses back to
        // the same value.
        QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("I"), 0), INT32_MIN);
    }

    // A new file gets its sections in the order they were first written. The second ComPort entry
    // joins ComPort instead of following Mail, sections are separated by a blank line, and text is
    // stored as UTF-8.
    void missingFileIsCreated() {
        const QString path = PathOf(QStringLiteral("new.ini"));
        QVERIFY(!QFile::exists(path));
        IniFile ini(path);
        ini.WriteString(QStringLiteral("ComPort"), QStringLiteral("Port"), QStringLiteral("COM1"));
        ini.WriteString(QStringLiteral("Mail"), QStringLiteral("To"), QString::fromUtf8("zoë"));
        ini.WriteString(QStringLiteral("ComPort"), QStringLiteral("Debug"), QStringLiteral("1"));
        ini.UpdateFile();
        QCOMPARE(ContentOf(path), QByteArray("[ComPort]\r\nPort=COM1\r\nDebug=1\r\n\r\n"
                                             "[Mail]\r\nTo=zo\xC3\xAB\r\n"));
        QCOMPARE(ini.ReadString(QStringLiteral("mail"), QStringLiteral("TO"), {}),
                 QString::fromUtf8("zoë"));
    }

    void unwritableFolderRaises() {
        // Running as root, permissions stop nothing: a folder that is really a file does.
        const QString blocker = PathOf(QStringLiteral("blocker"));
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The path runs through a regular file, so the save fails with ENOTDIR.
        const QString path = blocker + QStringLiteral("/Tallycord.ini");
        IniFile ini(path);
        try {
            ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("v"));
            ini.UpdateFile();
            QFAIL("no error raised");
        } catch (const EIniFileException& error) {
            QCOMPARE(error.Message(), QStringLiteral("Unable to write to ") + path);
            QCOMPARE(error.Reason(), qt_error_string(ENOTDIR));
        }
        // The blocking file must stay empty: the failed save may not write into it.
        QCOMPARE(ContentOf(blocker), QByteArray());
    }

    void failedWriteKeepsOldFile() {
        // The file-size limit makes the write of the new content fail part way, as a full
        // disk would; the old file must come through whole.
        const QByteArray old = "[A]\r\nK=1\r\n" + QByteArray(200, ';') + "\r\n";
        const QString path = WithContent(old);
        IniFile ini(path);

        // Past the size limit the system raises SIGXFSZ, which would end the process. Ignoring the
        // signal turns the overrun into an EFBIG write error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // The old and the new content are both 212 bytes (10 for the header and entry, 200
        // semicolons, 2 for the break), so a 64-byte limit stops the write part way.
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString message;
        QString reason;
        try {
            ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2"));
            ini.UpdateFile();
        } catch (const EIniFileException& error) {
            message = error.Message();
            reason = error.Reason();
        }
        // The limit and signal handler are restored before any QCOMPARE, because a failing
        // comparison returns from the function and would leave them in force for the rest of the
        // run.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(message, QStringLiteral("Unable to write to ") + path);
        QCOMPARE(reason, qt_error_string(EFBIG));
        QCOMPARE(ContentOf(path), old);
        // No temporary or backup file may be left next to the settings file; the Hidden flag makes
        // dot-files count too.
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral("settings.ini*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("settings.ini")});
    }
    // Files kept in another encoding are read in it and written back in it, byte for byte
    // apart from the new entry.
    void encodingsSurviveASave_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QByteArray>("after");  // once N=1 is written into [A]

        // Bytes that are not valid UTF-8 make the file read in an 8-bit code page, as the expected
        // read values show.
        const QByteArray eightBit = "[A]\r\nDataFile=C:\\W\xE4gung.txt\r\nStart=\xB0S\r\n";
        QTest::newRow("8-bit code page")
            << eightBit << "Start" << QString::fromUtf8("°S") << eightBit + "N=1\r\n";
        QTest::newRow("8-bit path") << eightBit << "DataFile" << QString::fromUtf8("C:\\Wägung.txt")
                                    << eightBit + "N=1\r\n";
        const QByteArray windows = "[A]\r\nK=\x80\x9C\x81\xFF\r\n";
        // The byte the row calls undefined must also come back as the same byte after the save.
        QTest::newRow("Windows-1252 letters and an undefined byte")
            << windows << "K" << QString::fromUtf8("€œ\u0081ÿ") << windows + "N=1\r\n";

        const QString text = QString::fromUtf8("[A]\r\nK=Grüße €\r\n");
        const QString written = text + QStringLiteral("N=1\r\n");
        QStringEncoder little(QStringConverter::Utf16LE);
        QStringEncoder big(QStringConverter::Utf16BE);
        // The UTF-16 rows start with a byte order mark and encode the whole text, including the
        // added "N=1" line, in the same byte order.
        QTest::newRow("UTF-16 little endian")
            << "\xFF\xFE" + QByteArray(little(text)) << "K" << QString::fromUtf8("Grüße €")
            << "\xFF\xFE" + QByteArray(little(written));
        QTest::newRow("UTF-16 big endian")
            << "\xFE\xFF" + QByteArray(big(text)) << "K" << QString::fromUtf8("Grüße €")
            << "\xFE\xFF" + QByteArray(big(written));

        // Bare CR line ends are detected, and the new entry gets a CR too.
        QTest::newRow("CR line ends") << QByteArray("[A]\rK=v\rL=w\r") << "L"
                                      << "w" << QByteArray("[A]\rK=v\rL=w\rN=1\r");
        QTest::newRow("UTF-8 with its mark")
            << QByteArray("\xEF\xBB\xBF[A]\nK=\xC3\xA9\n") << "K" << QString::fromUtf8("é")
            << QByteArray("\xEF\xBB\xBF[A]\nK=\xC3\xA9\nN=1\n");
    }

    void encodingsSurviveASave() {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, read);
        QFETCH(QByteArray, after);
        const QString path = WithContent(before);
        IniFile ini(path);
        // The lower-case section name shows that lookup ignores case in every encoding.
        QCOMPARE(ini.ReadString(QStringLiteral("a"), key, QStringLiteral("default")), read);
        ini.WriteInteger(QStringLiteral("A"), QStringLiteral("N"), 1);
        ini.UpdateFile();
        QCOMPARE(ContentOf(path), after);
        // A fresh IniFile on the saved file reads the same value, proving that the encoding is
        // detected again from the bytes written.
        QCOMPARE(IniFile(path).ReadString(QStringLiteral("A"), key, {}), read);
    }

    // A value the 8-bit code page cannot hold turns the whole file into UTF-8: nothing typed
    // is lost, and what was there reads as before.
    void textOutsideTheCodePageTurnsTheFileToUtf8() {
        const QString path = WithContent("[A]\r\nStart=\xB0S\r\n");
        IniFile ini(path);
        ini.WriteString(QStringLiteral("A"), QStringLiteral("End"), QString::fromUtf8("終"));
        ini.UpdateFile();
        // The old 8-bit value is converted to UTF-8 along with the new one, and no byte order mark
        // is added.
        QCOMPARE(ContentOf(path), QByteArray("[A]\r\nStart=\xC2\xB0S\r\nEnd=\xE7\xB5\x82\r\n"));
    }

    // The folder takes no new file, so the file cannot be replaced: it is rewritten in place,
    // whole, whether it grows or shrinks.
    void writtenInPlaceWhereTheFolderTakesNoNewFile_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        // The 300-character value makes the file grow beyond its first 60 bytes, and the
        // one-character value makes it shrink; both rows must end with exactly the expected bytes,
        // with no leftover tail.
        QTest::newRow("longer") << QString(300, u'y')
                                << "[A]\r\nK=" + QByteArray(300, 'y') + "\r\n;end\r\n";
        QTest::newRow("shorter") << "z" << QByteArray("[A]\r\nK=z\r\n;end\r\n");
    }

    void writtenInPlaceWhereTheFolderTakesNoNewFile() {
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        const QString folder = PathOf(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Tallycord.ini");
        // Both data rows use the same folder, so the file left by the previous row is removed
        // first.
        QFile::remove(path);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[A]\r\nK=" + QByteArray(40, 'x') + "\r\n;end\r\n");
        }
        // The inode is taken before the lock so that the final comparison can show the same file
        // was rewritten, not replaced by a new one.
        struct stat before = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

        const ImmutableFlag locked(folder);
        // Where the lock cannot be set the case is skipped instead of failing, since then nothing
        // forces the in-place path.
        if (!locked.IsSet()) {
            QSKIP("this file system takes no immutable flag");
        }
        IniFile ini(path);
        ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), value);
        ini.UpdateFile();
        QCOMPARE(ContentOf(path), after);
        struct stat now = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &now), 0);
        // An unchanged inode shows that the data went into the original file.
        QCOMPARE(now.st_ino, before.st_ino);
    }

    // Neither the folder nor the file can be written: the save says so and the file stays.
    void unwritableFileRaisesAndStays_data() {
        QTest::addColumn<bool>("mount");
        QTest::newRow("immutable file") << false;
        QTest::newRow("read-only bind mount") << true;
    }

    // The two pointers let exactly one kind of lock be made per data row; the unused one stays
    // empty. Both are destroyed when the test returns.
    void unwritableFileRaisesAndStays() {
        QFETCH(bool, mount);
        const QString folder = PathOf(QStringLiteral("sealed"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Tallycord.ini");
        const QByteArray old = "[A]\r\nK=1\r\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(old);
        }
        std::unique_ptr<ImmutableFlag> flag;
        std::unique_ptr<ReadOnlyBindMount> readOnly;
        if (mount) {
            readOnly = std::make_unique<ReadOnlyBindMount>(folder);
        } else {
            flag = std::make_unique<ImmutableFlag>(path);
        }
        if (!(mount ? readOnly->IsSet() : flag->IsSet())) {
            QSKIP("the system does not allow this lock here");
        }
        IniFile ini(path);
        // WriteString only changes memory, so it stays outside the try block; only UpdateFile is
        // expected to raise.
        ini.WriteString(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("2"));
        QString message;
        try {
            ini.UpdateFile();
        } catch (const EIniFileException& error) {
            message = error.Message();
        }
        // The message is checked but not the reason, because the error text differs between the
        // two kinds of lock.
        QCOMPARE(message, QStringLiteral("Unable to write to ") + path);
        QCOMPARE(ContentOf(path), old);
    }
};

// Generates a main that runs every private slot of TestIniFile in order, with a core application
// and no GUI.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
