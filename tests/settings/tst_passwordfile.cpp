// Which password files are used, on real files with real owners, modes and access lists (set
// with setfacl), read by this process (root here) and, through passwordfile_probe, by a process
// running as the user "nobody", as a service's user reads the credential systemd hands it.
#include "TestFiles.h"
#include "settings/PasswordFile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kPassword = "pr0be-secret";

// Runs a program to prepare a file; the text says what failed.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return program + ' ' + arguments.join(' ') + ": " +
               QString::fromLocal8Bit(process.readAllStandardError());
    }
    return {};
}

}  // namespace

class TestPasswordFile : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

    // The password file with this mode, then these access list entries, then this owner
    // (empty: root); the text says what failed.
    QString Prepare(int mode, const QString& acl, const QString& owner) {
        if (!WriteFile(m_path, kPassword + "\n")) {
            return QStringLiteral("cannot write ") + m_path;
        }
        if (::chmod(QFile::encodeName(m_path).constData(), mode_t(mode)) != 0) {
            return QStringLiteral("chmod failed");
        }
        if (!acl.isEmpty()) {
            if (QString failure = Run("setfacl", {"-m", acl, m_path}); !failure.isEmpty()) {
                return failure;
            }
        }
        return owner.isEmpty() ? QString() : Run("chown", {owner, m_path});
    }

private Q_SLOTS:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("needs root: the files belong to other users");
        }
    }
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The other user must reach the file.
        QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
        m_path = m_dir->filePath("smtp-password");
    }

    // Read by this process, which runs as root: only root may read the file, and nobody but
    // root may write it.
    void readByItsOwner_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("acl");      // setfacl -m entries, empty for none
        QTest::addColumn<QString>("owner");    // empty: root
        QTest::addColumn<QString>("problem");  // empty: the password is used
        const QString groupOrOthers = "is readable by group or others, so it is not used";
        const QString written = "can be written by others than its owner, so it is not used";
        QTest::newRow("0600") << 0600 << ""
                              << ""
                              << "";
        QTest::newRow("0400") << 0400 << ""
                              << ""
                              << "";
        // stat shows 0440 here, the mask; the group itself reads nothing.
        QTest::newRow("0400, access list entry for the running user") << 0400 << "u:root:r"
                                                                      << ""
                                                                      << "";
        QTest::newRow("entry for another user, masked off") << 0400 << "u:nobody:r,m::-"
                                                            << ""
                                                            << "";
        QTest::newRow("0644") << 0644 << ""
                              << "" << groupOrOthers;
        QTest::newRow("0604") << 0604 << ""
                              << "" << groupOrOthers;
        QTest::newRow("0640") << 0640 << ""
                              << "" << groupOrOthers;
        QTest::newRow("named group reads") << 0400 << "g:nogroup:r"
                                           << "" << groupOrOthers;
        QTest::newRow("entry for another user")
            << 0400 << "u:nobody:r"
            << ""
            << "is readable by the user nobody through its access list, so it is not used; let "
               "only its owner and the user Tallycord runs as (root) read it.";
        QTest::newRow("0620") << 0620 << ""
                              << "" << written;
        QTest::newRow("0602") << 0602 << ""
                              << "" << written;
        QTest::newRow("another user writes") << 0600 << "u:nobody:w"
                                             << "" << written;
        QTest::newRow("belongs to another user")
            << 0600 << ""
            << "nobody"
            << "belongs to the user nobody, so it is not used; it must belong to root or to the "
               "user Tallycord runs as (root).";
    }
    void readByItsOwner() {
        QFETCH(int, mode);
        QFETCH(QString, acl);
        QFETCH(QString, owner);
        QFETCH(QString, problem);
        const QString failure = Prepare(mode, acl, owner);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const PasswordFile::Reading reading = PasswordFile::Read(m_path);
        if (problem.isEmpty()) {
            QCOMPARE(reading.Problem, QString());
            QCOMPARE(reading.Password, QString::fromUtf8(kPassword));
            return;
        }
        QVERIFY2(reading.Problem.startsWith("The password file " + m_path + ' ' + problem),
                 qPrintable(reading.Problem));
        QCOMPARE(reading.Password, QString());
    }

    // A root-owned 0400 file read by a process running as nobody, as systemd hands a
    // credential to a service's user.
    void readByTheServiceUser_data() {
        QTest::addColumn<QString>("acl");
        QTest::addColumn<QString>("outcome");  // the probe's line after the file's name
        QTest::newRow("access list entry for the running user") << "u:nobody:r" << QString();
        QTest::newRow("no entry") << ""
                                  << "cannot be read: Permission denied.";
        QTest::newRow("entries for the running user and another")
            << "u:nobody:r,u:daemon:r"
            << "is readable by the user daemon through its access list, so it is not used; let "
               "only its owner and the user Tallycord runs as (nobody) read it.";
        QTest::newRow("entry for the running user and a group")
            << "u:nobody:r,g:daemon:r"
            << "is readable by group or others, so it is not used; "
               "let only its owner read it (chmod 600).";
    }
    void readByTheServiceUser() {
        QFETCH(QString, acl);
        QFETCH(QString, outcome);
        const QString failure = Prepare(0400, acl, QString());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QProcess probe;
        probe.start("setpriv",
                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                     QCoreApplication::applicationDirPath() + "/passwordfile_probe", m_path});
        QVERIFY(probe.waitForFinished(30000));
        QVERIFY2(probe.exitCode() == 0, probe.readAllStandardError().constData());
        const QString line = QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
        const QString expected = outcome.isEmpty() ? "password:" + QString::fromUtf8(kPassword)
                                                   : "The password file " + m_path + ' ' + outcome;
        QCOMPARE(line, expected);
    }
};

QTEST_GUILESS_MAIN(TestPasswordFile)

#include "tst_passwordfile.moc"
