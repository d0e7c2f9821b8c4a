#pragma once

#include <QAbstractSocket>
#include <QString>

// Socket failures are reported with the Windows socket error numbers and texts on every
// platform, so an entry reads the same wherever the program runs:
// "Socket Error # " number CR LF text, for example "Socket Error # 10061\r\nConnection refused.".
QString SocketErrorMessage(int number, const QString& text);

// The message for a failure the socket layer reports. qtText is the socket's own description,
// which alone tells an unreachable network from an unreachable host.
QString SocketErrorMessage(QAbstractSocket::SocketError error, const QString& qtText);

// The name of the mail server was not found: error 11001.
QString HostNotFoundMessage();
