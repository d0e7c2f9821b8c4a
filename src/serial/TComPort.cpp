#include "serial/TComPort.h"

#include "serial/ComPortText.h"
#include "serial/SerialPlatform.h"
#include "settings/IniFile.h"

#include <QStringList>
#include <QtDebug>
#include <algorithm>
#include <limits>
#include "serial/SerialDevice.h"

namespace {

SerialDevice::DataBits ToDevice(TDataBits bits) {
    switch (bits) {
        case TDataBits::dbFive:
            return SerialDevice::Data5;
        case TDataBits::dbSix:
            return SerialDevice::Data6;
        case TDataBits::dbSeven:
            return SerialDevice::Data7;
        case TDataBits::dbEight:
            break;
    }
    return SerialDevice::Data8;
}

SerialDevice::Parity ToDevice(TParityBits bits) {
    switch (bits) {
        case TParityBits::prNone:
            break;
        case TParityBits::prOdd:
            return SerialDevice::OddParity;
        case TParityBits::prEven:
            return SerialDevice::EvenParity;
        case TParityBits::prMark:
            return SerialDevice::MarkParity;
        case TParityBits::prSpace:
            return SerialDevice::SpaceParity;
    }
    return SerialDevice::NoParity;
}

QString ExceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

}  // namespace

TComPort::TComPort(QObject* parent)
    : QObject(parent), m_device(new SerialDevice(this)), m_port(DefaultPortName()) {
    // Periodic while bytes keep coming: one timer registration per busy spell, not per read.
    m_gatherTimer.setInterval(kGatherMs);
    m_gatherTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_gatherTimer, &QTimer::timeout, this, &TComPort::GatherTimeUp);
    connect(m_device, &SerialDevice::readyRead, this, &TComPort::OnDeviceReadyRead);
    connect(m_device, &SerialDevice::errorOccurred, this,
            [this](SerialDevice::SerialPortError error) { OnDeviceError(error); });
}

TComPort::~TComPort() {
    try {
        ClosePort();
    } catch (...) {
        qWarning() << "TComPort: error while closing on destruction:"
                   << ExceptionText(std::current_exception());
    }
    disconnect(m_device, nullptr, this, nullptr);
    Q_EMIT aboutToBeDestroyed();
}

QString TComPort::DefaultPortName() {
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("/dev/ttyS0");
#endif
}

// --- Opening and closing --------------------------------------------------------------------

void TComPort::OpenPort() {
    if (m_connected) {
        return;
    }
    if (OnBeforeOpen) {
        OnBeforeOpen();
    }
    OpenDevice();
    m_connected = true;
    ++m_session;
    try {
        ConfigureDevice();
    } catch (...) {
        ReleaseDevice();
        m_connected = false;
        ++m_session;
        throw;
    }
    m_deliverReceived = m_events.Contains(TComEvent::evRxChar);

    NotifyLinks(&TComLink::OnConn, true);
    if (OnAfterOpen) {
        OnAfterOpen();
    }
    ReportSignalAtOpen(TComSignal::csCTS, &TComLink::OnCTSChange, OnCTSChange);
    ReportSignalAtOpen(TComSignal::csDSR, &TComLink::OnDSRChange, OnDSRChange);
    ReportSignalAtOpen(TComSignal::csRLSD, &TComLink::OnRLSDChange, OnRLSDChange);
}

void TComPort::ReportSignalAtOpen(TComSignal signal,
                                  std::function<void(bool)> TComLink::*linkCallback,
                                  const std::function<void(bool)>& handler) {
    const bool on = LineSignals().Contains(signal);
    NotifyLinks(linkCallback, on);
    if (handler) {
        handler(on);
    }
}

void TComPort::ClosePort() {
    if (!m_connected) {
        return;
    }
    NotifyLinks(&TComLink::OnCTSChange, false);
    NotifyLinks(&TComLink::OnDSRChange, false);
    NotifyLinks(&TComLink::OnRLSDChange, false);
    for (const auto* handler : {&OnCTSChange, &OnDSRChange, &OnRLSDChange}) {
        if (*handler) {
            (*handler)(false);
        }
    }
    if (OnBeforeClose) {
        OnBeforeClose();
    }

    m_deliverReceived = false;
    if (HasDevice()) {
        // Bytes that nobody read are dropped with the device's queues.
        m_device->clear(SerialDevice::AllDirections);
    }
    ReleaseDevice();
    m_connected = false;
    ++m_session;

    NotifyLinks(&TComLink::OnConn, false);
    if (OnAfterClose) {
        OnAfterClose();
    }
}

void TComPort::setConnected(bool value) {
    if (value == m_connected) {
        return;
    }
    if (value) {
        OpenPort();
    } else {
        ClosePort();
    }
}

void TComPort::OpenDevice() {
    m_received.clear();
    m_refusal.clear();
    m_device->setPortName(m_port);
    if (!m_device->open(QIODevice::ReadWrite)) {
        const QString reason = m_device->errorString();
        const int code = m_device->error();
        m_device->clearError();
        NoteRefusal(reason, code);
        ReportError(ComPortError::OpenFailed, code, reason);
        return;
    }
    const QString lockFailure = SerialPlatform::LockExclusively(*m_device);
    if (!lockFailure.isEmpty()) {
        m_device->close();
        NoteRefusal(lockFailure, SerialDevice::ResourceError);
        ReportError(ComPortError::OpenFailed, SerialDevice::PermissionError, lockFailure);
    }
}

void TComPort::NoteRefusal(const QString& reason, int error) {
    if (!SerialPlatform::DeviceExists(m_port)) {
        return;  // missing, whatever the system called it
    }
    const QString remedy = error == SerialDevice::PermissionError
                               ? SerialPlatform::PermissionRemedy(m_port)
                               : QString();
    m_refusal = remedy.isEmpty() ? reason : reason + QStringLiteral(" (") + remedy + u')';
}

void TComPort::ReleaseDevice() {
    m_received.clear();
    m_gatherTimer.stop();
    m_readingPaused = false;
    m_lineIsFast = false;
    m_rateWindow.invalidate();
    m_rateBytes = 0;
    if (m_device->isOpen()) {
        m_device->close();
    }
    m_device->clearError();
}

bool TComPort::HasDevice() const {
    return m_device->isOpen();
}

// --- Reading --------------------------------------------------------------------------------

QByteArray TComPort::ReadText(int32_t count) {
    if (count <= 0) {
        return {};
    }
    if (!HasDevice()) {
        ReportError(ComPortError::PortNotOpen);
        ReportError(ComPortError::ReadFailed);
        return {};
    }
    DrainDevice();
    QByteArray bytes = TakeReceived(count);
    if (m_received.isEmpty()) {
        NotifyLinks(&TComLink::OnRx, false);
    }
    return bytes;
}

QByteArray TComPort::TakeReceived(int32_t count) {
    QByteArray bytes;
    if (count >= m_received.size()) {
        bytes.swap(m_received);
    } else {
        bytes = m_received.first(count);
        m_received.remove(0, count);
    }
    return bytes;
}

int32_t TComPort::WaitingCount() {
    if (!HasDevice()) {
        return 0;
    }
    DrainDevice();
    return static_cast<int32_t>(
        std::min<qsizetype>(m_received.size(), std::numeric_limits<int32_t>::max()));
}

void TComPort::DrainDevice() {
    if (!HasDevice() || m_device->bytesAvailable() <= 0) {
        return;
    }
    KeepReceived(m_device->readAll());
}

void TComPort::KeepReceived(QByteArray fresh) {
    if (m_received.isEmpty()) {
        m_received = std::move(fresh);
        return;
    }
    // Bytes left unread wait in a queue of InputSize bytes; like a device queue, what arrives
    // beyond it is lost. This keeps memory bounded when nobody reads (raw mode, debug off).
    const qsizetype room = std::max<qsizetype>(0, m_receiveLimit - m_received.size());
    m_received.append(fresh.constData(), std::min(room, fresh.size()));
}

TComSignals TComPort::LineSignals() {
    if (!HasDevice()) {
        return {};
    }
    const SerialDevice::PinoutSignals pins = m_device->pinoutSignals();
    const SerialDevice::SerialPortError error = m_device->error();
    if (error != SerialDevice::NoError) {
        const QString reason = m_device->errorString();
        m_device->clearError();
        if (!SerialPlatform::LacksModemLines(error) && HasDevice()) {
            ReportError(ComPortError::ModemStatusFailed, error, reason);
        }
        return {};
    }
    TComSignals on;
    if (pins.testFlag(SerialDevice::ClearToSendSignal)) {
        on.Include(TComSignal::csCTS);
    }
    if (pins.testFlag(SerialDevice::DataSetReadySignal)) {
        on.Include(TComSignal::csDSR);
    }
    if (pins.testFlag(SerialDevice::RingIndicatorSignal)) {
        on.Include(TComSignal::csRing);
    }
    if (pins.testFlag(SerialDevice::DataCarrierDetectSignal)) {
        on.Include(TComSignal::csRLSD);
    }
    return on;
}

// --- Receive delivery -----------------------------------------------------------------------

// Bytes that arrive after a quiet spell are delivered at once. From then on the device is read
// every kGatherMs for as long as bytes keep coming: what arrives meanwhile gathers in the
// device's own queue and is taken in one read when the time is up, so a busy line costs one
// wake-up and one delivery per interval instead of one per few bytes. The device's read
// notification stays off for as long as each interval brings bytes, and comes back on when one
// brings none. A line too fast for that is read as bytes come.
void TComPort::OnDeviceReadyRead() {
    if (m_gatherTimer.isActive()) {
        return;
    }
    if (!m_deliverReceived) {
        DrainDevice();
        return;
    }
    DeliverAndGather();
}

void TComPort::DeliverAndGather() {
    DeliverReceived();
    if (!m_deliverReceived || !HasDevice()) {
        return;
    }
    if (m_lineIsFast) {
        ResumeReading();
        return;
    }
    // A read through the device switches its notification on again. Where reading cannot be
    // paused, the device goes on reading into its own buffer and the bytes are delivered when
    // the time is up all the same.
    m_readingPaused = SerialPlatform::PauseReading(*m_device) || m_readingPaused;
    if (!m_gatherTimer.isActive()) {
        m_gatherTimer.start();
    }
}

void TComPort::GatherTimeUp() {
    if (!m_deliverReceived || !HasDevice()) {
        m_gatherTimer.stop();
        return;
    }
    qint64 gathered = 0;
    const bool failed = m_readingPaused && !TakeGathered(gathered);
    const bool received = gathered > 0 || m_device->bytesAvailable() > 0;
    if (received && !failed) {
        DeliverAndGather();
        return;
    }
    if (received) {
        DeliverReceived();  // what came before the failure
    }
    // The line is quiet, and the next bytes are delivered as soon as they come; or the device
    // failed, and its own read finds out why.
    ResumeReading();
}

void TComPort::ResumeReading() {
    m_gatherTimer.stop();
    if (m_readingPaused && HasDevice()) {
        SerialPlatform::ResumeReading(*m_device);
    }
    m_readingPaused = false;
}

// Reads what gathered in the device while reading was paused, without waiting and without
// running events, into the received bytes; `count` tells how many. False when the device
// failed (after the bytes read before the failure).
bool TComPort::TakeGathered(qint64& count) {
    QByteArray fresh;
    const bool ok = SerialPlatform::ReadPaused(*m_device, fresh, kGatherBytes * 4);
    count = fresh.size();
    KeepReceived(std::move(fresh));
    return ok;
}

// A line that would bring kGatherBytes within the gathering time is read as fast as bytes come,
// until its rate has fallen to half of that: its bytes could overflow the device's queue, and
// gathering them would only hold the line up.
void TComPort::NoteRate(qint64 bytes) {
    m_rateBytes += bytes;
    if (!m_rateWindow.isValid()) {
        m_rateWindow.start();
        return;
    }
    const qint64 elapsed = m_rateWindow.elapsed();
    if (elapsed < kGatherMs) {
        return;
    }
    const qint64 perGathering = m_rateBytes * kGatherMs / elapsed;
    if (perGathering >= kGatherBytes) {
        m_lineIsFast = true;
    } else if (perGathering < kGatherBytes / 2) {
        m_lineIsFast = false;
    }
    m_rateWindow.start();
    m_rateBytes = 0;
}

void TComPort::DeliverReceived() {
    NoteRate(m_device->bytesAvailable() + m_received.size());
    // The device does not signal bytes that it reads while a readyRead handler runs, so look
    // again after each delivery.
    const uint64_t session = m_session;
    qint64 takenMore = 0;
    do {
        DispatchReceived();
        if (session == m_session && OnRxDone) {
            Deliver([&] { OnRxDone(); });
        }
    } while (session == m_session && m_deliverReceived && HasDevice() &&
             (m_device->bytesAvailable() > 0 || TakeMoreOfFastLine(takenMore)));
}

// On a line that is read as fast as bytes come, what arrived while the last bytes were being
// delivered is read at once, up to a bound per event-loop turn, instead of going back to the
// event loop to be woken for it.
bool TComPort::TakeMoreOfFastLine(qint64& taken) {
    if (!m_lineIsFast || taken >= kFastLineTurnBytes) {
        return false;
    }
    qint64 count = 0;
    if (!TakeGathered(count)) {
        return count > 0;  // the device's own read finds the failure after these bytes
    }
    NoteRate(count);
    taken += count;
    return count > 0;
}

void TComPort::DispatchReceived() {
    const uint64_t session = m_session;
    int32_t count = WaitingCount();
    if (count <= 0) {
        return;
    }
    Deliver([&] { NotifyLinks(&TComLink::OnRx, true); });
    if (session != m_session) {
        return;
    }

    if (!m_triggersOnRxChar || m_hasReceiveLink) {
        QByteArray buffer;
        bool taken = false;
        auto take = [&] {
            buffer = TakeReceived(count);
            taken = true;
            if (m_received.isEmpty()) {
                Deliver([&] { NotifyLinks(&TComLink::OnRx, false); });
            }
            Deliver([&] {
                if (OnRxBuf) {
                    OnRxBuf(buffer, count);
                }
            });
        };
        const std::vector<TComLink*> links = m_links;
        for (TComLink* link : links) {
            if (!IsAttached(link) || !link->OnRxBuf) {
                continue;
            }
            if (!taken) {
                take();
            }
            Deliver([&] { link->OnRxBuf(buffer); });
        }
        if (!taken && !m_triggersOnRxChar) {
            take();
        }
        if (taken) {
            count = 0;
        }
    }

    if (count > 0 && session == m_session && OnRxChar) {
        Deliver([&] { OnRxChar(count); });
    }
}

void TComPort::OnDeviceError(int error) {
    if (error != SerialDevice::ReadError && error != SerialDevice::ResourceError) {
        return;
    }
    if (!HasDevice() || m_releaseQueuedFor == m_session) {
        return;
    }
    // The device is gone (hang-up, unplugged). Its descriptor would stay readable and fail on
    // every read, so it is released; the port stays Connected until ClosePort. The release
    // runs from the event loop, which handles it before it waits on the device again: closing
    // here, inside the device's own read notification, would delete the notifier under it.
    const QString reason = m_device->errorString();
    const uint64_t session = m_session;
    m_releaseQueuedFor = session;
    QMetaObject::invokeMethod(
        this,
        [this, session, error, reason] {
            if (session != m_session || !HasDevice()) {
                return;
            }
            ReleaseDevice();
            Deliver([&] { NotifyLinks(&TComLink::OnDeviceReleased); });
            Deliver([&] { ReportError(ComPortError::ReadFailed, error, reason); });
            if (OnDeviceGone) {
                Deliver(OnDeviceGone);
            }
        },
        Qt::QueuedConnection);
}

void TComPort::DeliveryFailed(std::exception_ptr error) {
    if (OnDeliveryError) {
        try {
            OnDeliveryError(error);
            return;
        } catch (...) {
            qWarning() << "TComPort: the delivery error hook failed:"
                       << ExceptionText(std::current_exception());
        }
    }
    qWarning() << "TComPort: error while delivering received data:" << ExceptionText(error);
}

// --- Links ----------------------------------------------------------------------------------

void TComPort::AttachLink(TComLink* link) {
    if (link == nullptr || IsAttached(link)) {
        ReportError(ComPortError::LinkRegistrationFailed);
        return;
    }
    m_links.push_back(link);
    UpdateHasReceiveLink();
}

void TComPort::DetachLink(TComLink* link) {
    const auto found = std::find(m_links.begin(), m_links.end(), link);
    if (found == m_links.end()) {
        ReportError(ComPortError::LinkRegistrationFailed);
        return;
    }
    m_links.erase(found);
    UpdateHasReceiveLink();
}

bool TComPort::IsAttached(const TComLink* link) const {
    return std::find(m_links.begin(), m_links.end(), link) != m_links.end();
}

void TComPort::UpdateHasReceiveLink() {
    m_hasReceiveLink = std::any_of(m_links.begin(), m_links.end(),
                                   [](const TComLink* link) { return bool(link->OnRxBuf); });
}

void TComPort::ReportError(ComPortError error, int64_t osCode, const QString& osMessage) {
    if (OnException) {
        OnException(error, ComPortErrorText(error), osCode, osMessage);
    }
}

// --- Settings -------------------------------------------------------------------------------

void TComPort::BeginSettingsUpdate() {
    ++m_updateCount;
}

void TComPort::EndSettingsUpdate() {
    if (m_updateCount == 0) {
        return;
    }
    --m_updateCount;
    if (m_updateCount == 0) {
        ConfigureDevice();
    }
}

void TComPort::setBaudRate(TBaudRate value) {
    SetLineSetting(m_baudRate, value);
}
void TComPort::setCustomBaudRate(int32_t value) {
    SetLineSetting(m_customBaudRate, value);
}
void TComPort::setStopBits(TStopBits value) {
    SetLineSetting(m_stopBits, value);
}
void TComPort::setDataBits(TDataBits value) {
    SetLineSetting(m_dataBits, value);
}
void TComPort::setDiscardNull(bool value) {
    SetLineSetting(m_discardNull, value);
}
void TComPort::setEventChar(uint8_t value) {
    SetLineSetting(m_eventChar, value);
}

void TComPort::setPort(const QString& value) {
    if (value == m_port) {
        return;
    }
    if (!m_connected) {
        m_port = value;
        return;
    }
    if (OnPortChange) {
        OnPortChange(value);
        return;
    }
    ClosePort();
    m_port = value;
    OpenPort();
}

void TComPort::setEvents(TComEvents value) {
    m_events = value;
}

void TComPort::setStoredProps(TStoredProps value) {
    m_storedProps = value;
}

void TComPort::setTriggersOnRxChar(bool value) {
    if (m_hasReceiveLink) {
        ReportError(ComPortError::ReceiveLinkAttached);
    }
    m_triggersOnRxChar = value;
}

void TComPort::setSyncMethod(TSyncMethod value) {
    if (value == m_syncMethod) {
        return;
    }
    if (m_connected) {
        ReportError(ComPortError::SetWhileConnected);
        return;
    }
    m_syncMethod = value;
}

void TComPort::LineSettingsChanged() {
    ApplyLineSettings();
}
void TComPort::TimeoutsChanged() {
    ApplyTimeouts();
}
void TComPort::QueueSizesChanged() {
    ApplyQueueSizes();
}

// --- Configuring the device -----------------------------------------------------------------

bool TComPort::MayConfigure() const {
    return m_connected && m_updateCount == 0;
}

void TComPort::ConfigureDevice() {
    ApplyQueueSizes();
    ApplyLineSettings();
    ApplyTimeouts();
}

void TComPort::DeviceConfigured(DevicePart) {}

void TComPort::ApplyQueueSizes() {
    if (!MayConfigure() || !HasDevice()) {
        return;
    }
    if (m_buffer.InputSize() <= 0 || m_buffer.OutputSize() <= 0) {
        ReportError(ComPortError::SetupCommFailed, -1,
                    QStringLiteral("queue sizes must be positive"));
        return;
    }
    m_receiveLimit = m_buffer.InputSize();
    DeviceConfigured(DevicePart::QueueSizes);
}

void TComPort::ApplyLineSettings() {
    if (!MayConfigure() || !HasDevice()) {
        return;
    }
    QStringList refused;
    auto check = [&](bool applied, const QString& what) {
        if (!applied) {
            refused << what + QStringLiteral(": ") + m_device->errorString();
        }
        m_device->clearError();
    };

    const int32_t speed =
        m_baudRate == TBaudRate::brCustom ? m_customBaudRate : BaudRateValue(m_baudRate);
    check(m_device->setBaudRate(speed), QStringLiteral("speed %1").arg(speed));
    check(m_device->setDataBits(ToDevice(m_dataBits)), QStringLiteral("data bits"));
    check(m_device->setParity(ToDevice(m_parity.Bits())), QStringLiteral("parity"));

    switch (m_stopBits) {
        case TStopBits::sbOneStopBit:
            check(m_device->setStopBits(SerialDevice::OneStop), QStringLiteral("stop bits"));
            break;
        case TStopBits::sbTwoStopBits:
            check(m_device->setStopBits(SerialDevice::TwoStop), QStringLiteral("stop bits"));
            break;
        case TStopBits::sbOne5StopBits:
            if (const auto bits = SerialPlatform::OneAndHalfStopBits()) {
                check(m_device->setStopBits(*bits), QStringLiteral("stop bits"));
            } else {
                refused << QStringLiteral("1.5 stop bits are not available on this system");
            }
            break;
    }

    const TComFlowControl& flow = m_flowControl;
    const bool rtsHandshake = flow.ControlRTS() == TRTSFlowControl::rtsHandshake;
    const bool cts = flow.OutCTSFlow();
    const bool xonIn = flow.XonXoffIn();
    const bool xonOut = flow.XonXoffOut();
    bool hardware = false;
    if (!rtsHandshake && !cts && !xonIn && !xonOut) {
        check(m_device->setFlowControl(SerialDevice::NoFlowControl),
              QStringLiteral("flow control"));
    } else if (rtsHandshake && cts && !xonIn && !xonOut) {
        hardware = true;
        check(m_device->setFlowControl(SerialDevice::HardwareControl),
              QStringLiteral("flow control"));
    } else if (xonIn && xonOut && !rtsHandshake && !cts) {
        check(m_device->setFlowControl(SerialDevice::SoftwareControl),
              QStringLiteral("flow control"));
    } else {
        refused << QStringLiteral(
            "this mix of RTS/CTS and XON/XOFF handshaking is not available on this system");
    }

    // DTR and RTS as steady line states. A device without modem lines has nothing to set.
    auto setLine = [&](bool applied, const QString& what) {
        if (!applied && !SerialPlatform::LacksModemLines(m_device->error())) {
            refused << what + QStringLiteral(": ") + m_device->errorString();
        }
        m_device->clearError();
    };
    switch (flow.ControlDTR()) {
        case TDTRFlowControl::dtrDisable:
        case TDTRFlowControl::dtrEnable:
            setLine(m_device->setDataTerminalReady(flow.ControlDTR() == TDTRFlowControl::dtrEnable),
                    QStringLiteral("DTR"));
            break;
        case TDTRFlowControl::dtrHandshake:
            refused << QStringLiteral("DTR handshaking is not available on this system");
            break;
    }
    switch (flow.ControlRTS()) {
        case TRTSFlowControl::rtsDisable:
        case TRTSFlowControl::rtsEnable:
            if (!hardware) {
                setLine(m_device->setRequestToSend(flow.ControlRTS() == TRTSFlowControl::rtsEnable),
                        QStringLiteral("RTS"));
            }
            break;
        case TRTSFlowControl::rtsHandshake:
            break;  // part of the flow control above
        case TRTSFlowControl::rtsToggle:
            refused << QStringLiteral("RTS toggling is not available on this system");
            break;
    }

    auto unavailable = [&](bool requested, const char* what) {
        if (requested) {
            refused << QString::fromLatin1(what) +
                           QStringLiteral(" is not available on this system");
        }
    };
    unavailable(m_parity.Check(), "parity checking");
    unavailable(m_discardNull, "dropping NUL bytes");
    unavailable(flow.OutDSRFlow(), "DSR flow control");
    unavailable(flow.DSRSensitivity(), "DSR sensitivity");
    unavailable(flow.TxContinueOnXoff(), "sending on after XOFF");
    unavailable((xonIn || xonOut) && (flow.XonChar() != 17 || flow.XoffChar() != 19),
                "XON/XOFF characters other than DC1/DC3");

    if (!HasDevice()) {
        return;  // the device went away while being configured; that has been reported
    }
    if (!refused.isEmpty()) {
        ReportError(ComPortError::SetStateFailed, -1, refused.join(QStringLiteral("; ")));
    }
    DeviceConfigured(DevicePart::LineSettings);
}

void TComPort::ApplyTimeouts() {
    if (!MayConfigure() || !HasDevice()) {
        return;
    }
    // Reads never wait here: they return at once with the bytes already received, which is
    // what the default timeouts ask for. Writes are not offered, so their timeouts do nothing.
    const bool immediateReads = m_timeouts.ReadInterval() == -1 &&
                                m_timeouts.ReadTotalMultiplier() == 0 &&
                                m_timeouts.ReadTotalConstant() == 0;
    if (!immediateReads) {
        ReportError(ComPortError::SetTimeoutsFailed, -1,
                    QStringLiteral("reads that wait are not available on this system"));
        return;
    }
    DeviceConfigured(DevicePart::Timeouts);
}

// --- Settings store -------------------------------------------------------------------------

namespace {

const QString kPortKey = QStringLiteral("Port");
const QString kBaudRateKey = QStringLiteral("BaudRate");
const QString kCustomBaudRateKey = QStringLiteral("CustomBaudRate");
const QString kStopBitsKey = QStringLiteral("StopBits");
const QString kDataBitsKey = QStringLiteral("DataBits");
const QString kParityKey = QStringLiteral("Parity");
const QString kFlowControlKey = QStringLiteral("FlowControl");

}  // namespace

QString TComPort::SectionName() const {
    return objectName().isEmpty() ? QStringLiteral("ComPort") : objectName();
}

void TComPort::SavePortSettings(const QString& iniPath) {
    IniFile ini(iniPath);
    SavePortSettings(ini);
    try {
        ini.UpdateFile();
    } catch (const std::exception& error) {
        ReportError(ComPortError::StoreFailed, -1, ExceptionMessage(error));
    }
}

void TComPort::SavePortSettings(IniFile& ini) {
    QString failure;
    try {
        if (m_storedProps.Contains(TStoredProp::spBasic)) {
            const QString section = SectionName();
            ini.WriteString(section, kPortKey, m_port);
            ini.WriteString(section, kBaudRateKey, ToText(m_baudRate));
            if (m_baudRate == TBaudRate::brCustom) {
                ini.WriteInteger(section, kCustomBaudRateKey, m_customBaudRate);
            }
            ini.WriteString(section, kStopBitsKey, ToText(m_stopBits));
            ini.WriteString(section, kDataBitsKey, ToText(m_dataBits));
            ini.WriteString(section, kParityKey, ToText(m_parity.Bits()));
            ini.WriteString(section, kFlowControlKey, ToText(m_flowControl.FlowControl()));
        }
        return;
    } catch (const std::exception& error) {
        failure = ExceptionMessage(error);
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    ReportError(ComPortError::StoreFailed, -1, failure);
}

void TComPort::LoadPortSettings(const QString& iniPath) {
    QString failure;
    try {
        BeginSettingsUpdate();
        try {
            LoadBasicSettings(IniFile(iniPath));
        } catch (...) {
            EndSettingsUpdate();
            throw;
        }
        EndSettingsUpdate();
        return;
    } catch (const std::exception& error) {
        failure = ExceptionMessage(error);
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    ReportError(ComPortError::LoadFailed, -1, failure);
}

void TComPort::LoadBasicSettings(const IniFile& ini) {
    if (!m_storedProps.Contains(TStoredProp::spBasic)) {
        return;
    }
    const QString section = SectionName();
    // Each key defaults to the current value, so a missing key changes nothing.
    setPort(ini.ReadString(section, kPortKey, m_port));
    setBaudRate(BaudRateFromText(ini.ReadString(section, kBaudRateKey, ToText(m_baudRate))));
    if (m_baudRate == TBaudRate::brCustom) {
        setCustomBaudRate(ini.ReadInteger(section, kCustomBaudRateKey, 9600));
    }
    setStopBits(StopBitsFromText(ini.ReadString(section, kStopBitsKey, ToText(m_stopBits))));
    setDataBits(DataBitsFromText(ini.ReadString(section, kDataBitsKey, ToText(m_dataBits))));
    m_parity.setBits(
        ParityBitsFromText(ini.ReadString(section, kParityKey, ToText(m_parity.Bits()))));
    m_flowControl.setFlowControl(FlowControlFromText(
        ini.ReadString(section, kFlowControlKey, ToText(m_flowControl.FlowControl()))));
}
