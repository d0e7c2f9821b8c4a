// Reads a password file as the program does and prints the outcome on one line: "password:"
// and the password, or why the file is not used. tst_passwordfile runs it as another user.
#include "settings/PasswordFile.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: passwordfile_probe FILE\n", stderr);
        return 2;
    }
    const PasswordFile::Reading reading = PasswordFile::Read(QString::fromLocal8Bit(argv[1]));
    const QString line = reading.Problem.isEmpty() ? QStringLiteral("password:") + reading.Password
                                                   : reading.Problem;
    std::puts(line.toLocal8Bit().constData());
    return 0;
}
