#pragma once

#include <QByteArray>

struct mosquitto;

// Windows only. The library's TLS is OpenSSL's, which reads no certificate store of Windows:
// the client is given a TLS context of its own that trusts the certificates of the system's
// "ROOT" store (Windows' own roots, and the company authority an administrator puts there),
// checks the broker's certificate against host (a name, or an address the certificate must
// list), and speaks TLS 1.2 or newer. Returns the library's code.
int UseSystemRoots(mosquitto* mosq, const QByteArray& host);
