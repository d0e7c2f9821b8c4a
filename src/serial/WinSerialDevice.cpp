#include "serial/WinSerialDevice.h"

#include "base/WindowsHandle.h"
#include "base/WindowsSystemMessage.h"

#include <windows.h>
#include <QWinEventNotifier>
#include <algorithm>
#include <string>

namespace {

// Received bytes are picked up by a pending read of one byte, which ends as soon as a byte
// has arrived (with these timeouts on Windows; Wine ends a read when its whole length has
// arrived, which for one byte is the same). The bytes that wait behind it are then taken by a
// second read of exactly that many, which completes at once. A line quiet for 49 days ends
// the pending read empty; it is started again.
constexpr COMMTIMEOUTS kReadTimeouts{MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 0};

// The XON and XOFF limits: a quarter of the 1024-byte input queue.
constexpr WORD kXonXoffLimit = 256;
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

WinSerialDevice::SerialPortError ErrorOf(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return WinSerialDevice::DeviceNotFoundError;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return WinSerialDevice::PermissionError;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            // A device without modem lines (Wine's view of a pseudo terminal) answers so.
            return WinSerialDevice::UnsupportedOperationError;
        default:
            return WinSerialDevice::UnknownError;
    }
}

}  // namespace

struct WinSerialDevice::Io {
    explicit Io(HANDLE device) : handle(device) {}

    WindowsHandle handle;
    OVERLAPPED read{};     // signals the ReadSignal's event
    char first = 0;        // the pending read's byte
    bool pending = false;  // a read is under way and owns `read` and `first`
};

struct WinSerialDevice::ReadSignal {
    // Declared in this order so that the notifier is gone before its event is closed.
    WindowsHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // manual reset
    QWinEventNotifier notifier;

    ReadSignal() {
        notifier.setHandle(event);  // and leaves it switched off
    }
};

WinSerialDevice::WinSerialDevice(QObject* parent) : QIODevice(parent) {}

WinSerialDevice::~WinSerialDevice() {
    close();
}

bool WinSerialDevice::open(OpenMode mode) {
    if (m_io) {
        SetError(OpenError, QStringLiteral("The device is already open"));
        return false;
    }
    if (!m_readSignal) {
        auto signal = std::make_unique<ReadSignal>();
        if (!signal->event.IsValid()) {
            return Fail(GetLastError());
        }
        connect(&signal->notifier, &QWinEventNotifier::activated, this,
                &WinSerialDevice::ReadCompleted);
        m_readSignal = std::move(signal);
    }
    const std::wstring name = (QStringLiteral("\\\\.\\") + m_portName).toStdWString();
    const HANDLE device = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        return Fail(GetLastError());
    }
    auto io = std::make_unique<Io>(device);
    io->read.hEvent = m_readSignal->event;
    // Binary transfer, no line error aborts anything, no flow control and no checks; the
    // speed and framing come from the setters.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts = kReadTimeouts;
    if (!GetCommState(io->handle, &dcb)) {
        return Fail(GetLastError());
    }
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.XonLim = kXonXoffLimit;
    dcb.XoffLim = kXonXoffLimit;
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    if (!SetCommState(io->handle, &dcb) || !SetCommTimeouts(io->handle, &timeouts)) {
        return Fail(GetLastError());
    }

    m_io = std::move(io);
    m_received.clear();
    QIODevice::open(mode | Unbuffered);
    clearError();
    StartRead();
    m_readSignal->notifier.setEnabled(true);
    return true;
}

void WinSerialDevice::close() {
    if (!m_io) {
        return;
    }
    // Off before the read is cancelled: the cancelled read signals the event, and the thread
    // pool should not be watching it then. (A report already on its way finds the notifier
    // off and is dropped; close() may also run inside the notifier's own signal.)
    m_readSignal->notifier.setEnabled(false);
    CancelRead();
    m_io.reset();
    m_received.clear();
    QIODevice::close();
}

qint64 WinSerialDevice::bytesAvailable() const {
    return m_received.size() + QIODevice::bytesAvailable();
}

qint64 WinSerialDevice::readData(char* data, qint64 maxSize) {
    const qsizetype count = std::min<qsizetype>(maxSize, m_received.size());
    std::copy_n(m_received.constData(), count, data);
    m_received.remove(0, count);
    return count;
}

qint64 WinSerialDevice::writeData(const char*, qint64) {
    // The program only receives.
    SetError(WriteError, QStringLiteral("Writing is not offered"));
    return -1;
}

void WinSerialDevice::StartRead() {
    if (ReadFile(m_io->handle, &m_io->first, 1, nullptr, &m_io->read) ||
        GetLastError() == ERROR_IO_PENDING) {
        m_io->pending = true;  // a read done at once signals its event all the same
        return;
    }
    ReadFailed(GetLastError());
}

void WinSerialDevice::ReadCompleted() {
    if (!m_io || !m_io->pending) {
        return;
    }
    DWORD count = 0;
    if (!GetOverlappedResult(m_io->handle, &m_io->read, &count, FALSE)) {
        const DWORD code = GetLastError();
        if (code == ERROR_IO_INCOMPLETE) {
            return;  // a notification left over from the read before
        }
        m_io->pending = false;
        ReadFailed(code);
        return;
    }
    m_io->pending = false;
    const qsizetype before = m_received.size();
    if (count == 1) {
        m_received.append(m_io->first);
        if (!TakeWaiting()) {
            return;
        }
    }
    StartRead();
    if (m_received.size() > before) {
        Q_EMIT readyRead();
    }
}

bool WinSerialDevice::TakeWaiting() {
    DWORD lineErrors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_io->handle, &lineErrors, &status)) {
        ReadFailed(GetLastError());
        return false;
    }
    if (status.cbInQue == 0) {
        return true;
    }
    QByteArray chunk(static_cast<qsizetype>(status.cbInQue), Qt::Uninitialized);
    DWORD count = 0;
    const bool started =
        ReadFile(m_io->handle, chunk.data(), status.cbInQue, nullptr, &m_io->read) ||
        GetLastError() == ERROR_IO_PENDING;
    if (!started || !GetOverlappedResult(m_io->handle, &m_io->read, &count, TRUE)) {
        ReadFailed(GetLastError());
        return false;
    }
    m_received.append(chunk.constData(), static_cast<qsizetype>(count));
    return true;
}

void WinSerialDevice::ReadFailed(unsigned long systemError) {
    // The device is gone or broken (unplugged, the other end of a virtual pair closed). No
    // read is started again, and the event is cleared, so nothing fires until the device is
    // closed and opened anew.
    ResetEvent(m_io->read.hEvent);
    SetError(ResourceError, WindowsSystemMessage(systemError));
}

void WinSerialDevice::CancelRead() {
    if (!m_io->pending) {
        return;
    }
    CancelIoEx(m_io->handle, &m_io->read);
    DWORD count = 0;
    // The read writes into `first` until it has ended, so wait for it.
    GetOverlappedResult(m_io->handle, &m_io->read, &count, TRUE);
    m_io->pending = false;
}

template <typename Change>
bool WinSerialDevice::ChangeState(Change change) {
    if (!m_io) {
        SetError(NotOpenError, QStringLiteral("The device is not open"));
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_io->handle, &dcb)) {
        return Fail(GetLastError());
    }
    change(dcb);
    return SetCommState(m_io->handle, &dcb) || Fail(GetLastError());
}

bool WinSerialDevice::setBaudRate(qint32 rate) {
    if (rate <= 0) {
        SetError(UnsupportedOperationError, QStringLiteral("Invalid speed %1").arg(rate));
        return false;
    }
    return ChangeState([rate](DCB& dcb) { dcb.BaudRate = static_cast<DWORD>(rate); });
}

bool WinSerialDevice::setDataBits(DataBits bits) {
    return ChangeState([bits](DCB& dcb) { dcb.ByteSize = static_cast<BYTE>(bits); });
}

bool WinSerialDevice::setParity(Parity parity) {
    BYTE value = NOPARITY;
    switch (parity) {
        case NoParity:
            break;
        case EvenParity:
            value = EVENPARITY;
            break;
        case OddParity:
            value = ODDPARITY;
            break;
        case SpaceParity:
            value = SPACEPARITY;
            break;
        case MarkParity:
            value = MARKPARITY;
            break;
    }
    return ChangeState([value](DCB& dcb) { dcb.Parity = value; });
}

bool WinSerialDevice::setStopBits(StopBits bits) {
    BYTE value = ONESTOPBIT;
    switch (bits) {
        case OneStop:
            break;
        case OneAndHalfStop:
            value = ONE5STOPBITS;
            break;
        case TwoStop:
            value = TWOSTOPBITS;
            break;
    }
    return ChangeState([value](DCB& dcb) { dcb.StopBits = value; });
}

bool WinSerialDevice::setFlowControl(FlowControl flow) {
    return ChangeState([flow](DCB& dcb) {
        dcb.fOutxCtsFlow = flow == HardwareControl;
        dcb.fRtsControl = flow == HardwareControl ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
        dcb.fOutX = flow == SoftwareControl;
        dcb.fInX = flow == SoftwareControl;
    });
}

bool WinSerialDevice::setDataTerminalReady(bool on) {
    return SetLine(on ? SETDTR : CLRDTR);
}

bool WinSerialDevice::setRequestToSend(bool on) {
    return SetLine(on ? SETRTS : CLRRTS);
}

bool WinSerialDevice::SetLine(unsigned long function) {
    if (!m_io) {
        SetError(NotOpenError, QStringLiteral("The device is not open"));
        return false;
    }
    return EscapeCommFunction(m_io->handle, function) || Fail(GetLastError());
}

WinSerialDevice::PinoutSignals WinSerialDevice::pinoutSignals() {
    DWORD status = 0;
    if (!m_io) {
        SetError(NotOpenError, QStringLiteral("The device is not open"));
        return NoSignal;
    }
    if (!GetCommModemStatus(m_io->handle, &status)) {
        Fail(GetLastError());
        return NoSignal;
    }
    PinoutSignals on = NoSignal;
    on.setFlag(ClearToSendSignal, (status & MS_CTS_ON) != 0);
    on.setFlag(DataSetReadySignal, (status & MS_DSR_ON) != 0);
    on.setFlag(RingIndicatorSignal, (status & MS_RING_ON) != 0);
    on.setFlag(DataCarrierDetectSignal, (status & MS_RLSD_ON) != 0);
    return on;
}

bool WinSerialDevice::clear(Directions directions) {
    if (!m_io) {
        SetError(NotOpenError, QStringLiteral("The device is not open"));
        return false;
    }
    DWORD flags = 0;
    if (directions.testFlag(Input)) {
        flags |= PURGE_RXCLEAR;
        m_received.clear();
    }
    if (directions.testFlag(Output)) {
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    }
    return PurgeComm(m_io->handle, flags) || Fail(GetLastError());
}

bool WinSerialDevice::Fail(unsigned long systemError) {
    SetError(ErrorOf(systemError), WindowsSystemMessage(systemError));
    return false;
}

void WinSerialDevice::SetError(SerialPortError error, const QString& text) {
    m_error = error;
    setErrorString(text);
    if (error != NoError) {
        Q_EMIT errorOccurred(error);
    }
}
