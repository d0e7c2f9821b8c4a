/*
 * Maps the socket layer's error codes onto Windows socket error numbers and texts, and formats
 * them as "Socket Error # n", CR LF, then the text. WinsockErrorFor picks the pair in a switch.
 * Any code not listed falls to the connection-abort pair, and NetworkError is split by the
 * socket's own text. Both SocketErrorMessage overloads and HostNotFoundMessage end in the same
 * formatter.
 */
#include "alerts/smtp/SocketErrorText.h"

namespace {

// Text is a plain Latin-1 literal, turned into a QString only when the message is built.
struct WinsockError {
    int Number;
    const char* Text;
};

// These pairs have names because a switch branch chooses between two of them, or because the
// default falls back to one.
constexpr WinsockError kNetworkUnreachable{10051, "Network is unreachable."};
constexpr WinsockError kHostUnreachable{10065, "No route to host."};
// Anything the socket layer cannot name more precisely ends the connection like an abort.
constexpr WinsockError kConnectionAborted{10053, "Software caused connection abort."};

WinsockError WinsockErrorFor(QAbstractSocket::SocketError error, const QString& qtText) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return {10061, "Connection refused."};
        case QAbstractSocket::RemoteHostClosedError:
            return {10054, "Connection reset by peer."};
        case QAbstractSocket::HostNotFoundError:
            return {11001, "Host not found."};
        case QAbstractSocket::SocketAccessError:
            return {10013, "Permission denied."};
        case QAbstractSocket::SocketResourceError:
            return {10055, "No buffer space available."};
        case QAbstractSocket::SocketTimeoutError:
            return {10060, "Connection timed out."};
        case QAbstractSocket::DatagramTooLargeError:
            return {10040, "Message too long."};
        case QAbstractSocket::NetworkError:
            // The socket layer folds both unreachable cases into one code; its text tells them
            // apart ("Host unreachable" / "Network unreachable").
            return qtText.contains(QStringLiteral("Host unreachable"), Qt::CaseInsensitive)
                       ? kHostUnreachable
                       : kNetworkUnreachable;
        case QAbstractSocket::AddressInUseError:
            return {10048, "Address already in use."};
        case QAbstractSocket::SocketAddressNotAvailableError:
            return {10049, "Cannot assign requested address."};
        case QAbstractSocket::UnsupportedSocketOperationError:
            return {10045, "Operation not supported."};
        // Every code not listed above, for example the proxy and SSL errors, reports 10053.
        default:
            return kConnectionAborted;
    }
}

}  // namespace

QString SocketErrorMessage(int number, const QString& text) {
    return QStringLiteral("Socket Error # %1\r\n%2").arg(number).arg(text);
}

// qtText is read only in the NetworkError branch.
QString SocketErrorMessage(QAbstractSocket::SocketError error, const QString& qtText) {
    const WinsockError winsock = WinsockErrorFor(error, qtText);
    return SocketErrorMessage(winsock.Number, QString::fromLatin1(winsock.Text));
}

// An empty text suffices, since the HostNotFoundError branch never reads it.
QString HostNotFoundMessage() {
    return SocketErrorMessage(QAbstractSocket::HostNotFoundError, QString());
}
