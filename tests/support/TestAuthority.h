#pragma once

#include <QString>
#include <QStringList>

// Runs a command to its end; the test's own helpers may block, the program never does.
bool RunToEnd(const QString& program, const QStringList& arguments, const QString& folder);

// A certificate authority and a "localhost" server certificate it signed, made by the openssl
// command in folder: <name>-ca.crt, <name>-server.crt and <name>-server.key.
bool MakeTestAuthority(const QString& folder, const QString& name);
