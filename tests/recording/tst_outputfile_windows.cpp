#include "base/WindowsHandle.h"
#include "base/WindowsSystemMessage.h"
#include "recording/OutputFileWriter.h"

#include "TestFiles.h"

#include <windows.h>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Another program holds the output file open while lines are written, with the sharing it
// chose: a viewer, a spreadsheet, a script that reads the newest value.
class TestOutputFileWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whoever lets others write never makes a write fail, whether or not it lets the file be
    // replaced: overwrite then writes into the file itself. A reader that lets nobody write
    // makes each write fail with the system's reason, and the file keeps what it had.
    void aReaderHoldingTheFile_data() {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<quint32>("share");
        QTest::addColumn<bool>("written");
        const quint32 readWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
        const quint32 everything = readWrite | FILE_SHARE_DELETE;
        const quint32 readOnly = FILE_SHARE_READ;
        for (const bool overwrite : {true, false}) {
            const char* mode = overwrite ? "overwrite" : "append";
            QTest::addRow("%s, reader shares read and write", mode)
                << overwrite << readWrite << true;
            QTest::addRow("%s, reader shares everything", mode) << overwrite << everything << true;
            QTest::addRow("%s, reader shares read only", mode) << overwrite << readOnly << false;
        }
    }

    void aReaderHoldingTheFile() {
        QFETCH(bool, overwrite);
        QFETCH(quint32, share);
        QFETCH(bool, written);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("data.txt"));
        QVERIFY(WriteFile(path, "old\r\n"));
        const WindowsHandle reader(
            CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_READ, share,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        QVERIFY2(reader.IsValid(), qPrintable(WindowsSystemMessage(GetLastError())));

        OutputFileWriter writer;
        QByteArray expected = "old\r\n";
        for (int packet = 1; packet <= 3; ++packet) {
            const QByteArray line = "packet " + QByteArray::number(packet) + "\r\n";
            const OutputFileError error =
                overwrite ? writer.Replace(path, line) : writer.Append(path, line);
            if (written) {
                QVERIFY2(!error, qPrintable(error.reason));
                expected = overwrite ? line : expected + line;
            } else {
                QVERIFY(error);
                QCOMPARE(error.reason, WindowsSystemMessage(ERROR_SHARING_VIOLATION));
            }
            QCOMPARE(ReadFile(path), expected);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("data.txt")});
    }
};

QTEST_GUILESS_MAIN(TestOutputFileWindows)
#include "tst_outputfile_windows.moc"
