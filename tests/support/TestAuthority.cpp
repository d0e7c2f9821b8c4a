/*
 * Builds a throwaway certificate chain for TLS tests by running the openssl command three times in
 * folder. The first run makes a self-signed authority, the second a key and signing request for
 * localhost, and the third signs that request with the extensions written to server.ext. Each run
 * starts only if the one before it succeeded, because the commands are joined with &&.
 */
#include "TestAuthority.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

bool RunToEnd(const QString& program, const QStringList& arguments, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // A timeout or a non-zero exit both count as failure; the command line and its error output
    // are logged for the test's output.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ') << process.readAllStandardError();
        return false;
    }
    return true;
}

bool MakeTestAuthority(const QString& folder, const QString& name) {
    // P-256 keys; -nodes leaves the private keys unencrypted so they load without a passphrase.
    const QStringList ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes"};
    // Written into folder and named relatively in the last command, which runs with folder as its
    // working directory.
    QFile extensions(folder + "/server.ext");
    if (!extensions.open(QIODevice::WriteOnly)) {
        return false;
    }
    // A leaf for localhost only: it is not an authority and serves only for server authentication.
    extensions.write(
        "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
        "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    return RunToEnd("openssl",
                    QStringList{"req", "-x509"} + ecKey +
                        QStringList{"-keyout", name + "-ca.key", "-out", name + "-ca.crt", "-days",
                                    "2", "-subj", "/CN=Tallycord test authority " + name, "-addext",
                                    "basicConstraints=critical,CA:TRUE", "-addext",
                                    "keyUsage=critical,keyCertSign,cRLSign"},
                    folder) &&
           RunToEnd("openssl",
                    QStringList{"req", "-new"} + ecKey +
                        QStringList{"-keyout", name + "-server.key", "-out", name + "-server.csr",
                                    "-subj", "/CN=localhost"},
                    folder) &&
           RunToEnd("openssl",
                    {"x509", "-req", "-in", name + "-server.csr", "-CA", name + "-ca.crt", "-CAkey",
                     name + "-ca.key", "-CAcreateserial", "-out", name + "-server.crt", "-days",
                     "2", "-extfile", "server.ext"},
                    folder);
}
