#pragma once

#include "serial/ComPortError.h"
#include "serial/ComPortSettingsListener.h"
#include "serial/ComPortTypes.h"
#include "serial/SerialDevice.h"
#include "serial/TComBuffer.h"
#include "serial/TComFlowControl.h"
#include "serial/TComLink.h"
#include "serial/TComParity.h"
#include "serial/TComTimeouts.h"
#include "settings/PortSettingsStorage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

class IniFile;

// The serial port component: owns one serial device, opens it by name, and hands received
// bytes to the attached links (the framer) or, when none takes them, to OnRxChar.
//
// Everything runs on the thread that owns the port, driven by the device's notifications; no
// thread of its own. Every failure inside the component goes to the error hook OnException
// only, so a missing or busy device still "opens": Connected becomes true, the links hear the
// connection notice, and nothing ever arrives. A device that vanishes while open is released
// at its first error, so nothing spins; the port stays Connected until ClosePort, and a later
// OpenPort on the same name reconnects when the device is back.
class TComPort : public QObject, public PortSettingsStorage, private ComPortSettingsListener {
    Q_OBJECT

public:
    // Longest time received bytes wait in the device while more keep coming.
    static constexpr int kGatherMs = 20;

    // The three parts of configuring the device, in the order they run.
    enum class DevicePart { QueueSizes, LineSettings, Timeouts };

    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;

    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // --- Opening and closing ------------------------------------------------------------

    // Opens the device, configures it and starts event delivery; nothing while Connected.
    void OpenPort();
    // Stops event delivery and releases the device; nothing while not Connected.
    void ClosePort();
    bool Connected() const { return m_connected; }
    void setConnected(bool value);
    // False while Connected when the device could not be opened or has vanished since.
    bool HasDevice() const;
    // Why the last open could not open a device that is there, as the system says it, with
    // what the user can do about it where the system tells; empty when the device opened, and
    // when there was none by the port's name (missing).
    const QString& DeviceRefusal() const { return m_refusal; }

    // --- Reading ------------------------------------------------------------------------

    // Up to count received bytes that are waiting, exactly as received; empty for count <= 0.
    QByteArray ReadText(int32_t count);
    // Received bytes waiting to be read (0 without a device).
    int32_t WaitingCount();
    // The modem signals that are on. A device without modem lines (a pseudo terminal) has
    // none on; so has the port without a device.
    TComSignals LineSignals();

    // --- Links --------------------------------------------------------------------------

    // Appends a link to the list; a link already attached reports error 18 and changes nothing.
    void AttachLink(TComLink* link);
    // Removes a link; a link that is not attached reports error 18 and changes nothing.
    void DetachLink(TComLink* link);
    // True while at least one attached link has its receive-buffer callback set.
    bool HasReceiveLink() const { return m_hasReceiveLink; }

    // --- Settings -----------------------------------------------------------------------
    // Setting a value the port already has does nothing. A new value reaches the device at
    // once while Connected and outside a settings update; inside one, at EndSettingsUpdate.

    void BeginSettingsUpdate();
    void EndSettingsUpdate();

    // The settings store: the keys of the groups in StoredProps (the basic group: Port,
    // BaudRate, CustomBaudRate with a custom rate, StopBits, DataBits, Parity, FlowControl) in
    // the section named after the port (its object name, "ComPort" when it has none). Loading
    // applies everything at once at the end; a failure goes to the error hook only (16, 17).
    void LoadPortSettings(const QString& iniPath) override;
    // Saves through a file object of its own, written at the end of the call.
    void SavePortSettings(const QString& iniPath);
    // Saves into the caller's file object; the caller writes the file.
    void SavePortSettings(IniFile& ini) override;

    TBaudRate BaudRate() const { return m_baudRate; }
    void setBaudRate(TBaudRate value);
    // Bits per second when BaudRate is brCustom.
    int32_t CustomBaudRate() const { return m_customBaudRate; }
    void setCustomBaudRate(int32_t value);
    // The device name; a change while Connected closes the port and opens the new device at
    // once, also inside a settings update (see OnPortChange).
    const QString& Port() const { return m_port; }
    void setPort(const QString& value);
    TComParity& Parity() { return m_parity; }
    const TComParity& Parity() const { return m_parity; }
    TStopBits StopBits() const { return m_stopBits; }
    void setStopBits(TStopBits value);
    TDataBits DataBits() const { return m_dataBits; }
    void setDataBits(TDataBits value);
    bool DiscardNull() const { return m_discardNull; }
    void setDiscardNull(bool value);
    uint8_t EventChar() const { return m_eventChar; }
    void setEventChar(uint8_t value);
    // The events delivered while open; taken at open, a later change counts from the next open.
    TComEvents Events() const { return m_events; }
    void setEvents(TComEvents value);
    TComBuffer& Buffer() { return m_buffer; }
    const TComBuffer& Buffer() const { return m_buffer; }
    TComFlowControl& FlowControl() { return m_flowControl; }
    const TComFlowControl& FlowControl() const { return m_flowControl; }
    TComTimeouts& Timeouts() { return m_timeouts; }
    const TComTimeouts& Timeouts() const { return m_timeouts; }
    TStoredProps StoredProps() const { return m_storedProps; }
    void setStoredProps(TStoredProps value);
    // True: received bytes that no link takes are left to OnRxChar. Changing it while a link
    // with a receive callback is attached reports error 22 (also for an unchanged value).
    bool TriggersOnRxChar() const { return m_triggersOnRxChar; }
    void setTriggersOnRxChar(bool value);
    // Every method delivers on the port's own thread here; kept for the settings' sake.
    // Refused with error 14 while Connected.
    TSyncMethod SyncMethod() const { return m_syncMethod; }
    void setSyncMethod(TSyncMethod value);

    // The default device name of this system ("COM1" on Windows, "/dev/ttyS0" elsewhere).
    static QString DefaultPortName();

    // --- Events (all unassigned by default) ---------------------------------------------

    std::function<void()> OnBeforeOpen;
    std::function<void()> OnAfterOpen;
    std::function<void()> OnBeforeClose;
    std::function<void()> OnAfterClose;
    // Received bytes are waiting and no link took them; the handler may read them with
    // ReadText. Bytes it leaves are counted again, with the new ones, at the next event.
    std::function<void(int32_t count)> OnRxChar;
    // The port has read received bytes itself (to hand them to the links).
    std::function<void(const QByteArray& buffer, int32_t count)> OnRxBuf;
    // The bytes of one read have been through the links and OnRxChar: the moment to pass on
    // at once what they produced, so that nothing waits for a later turn of the event loop.
    std::function<void()> OnRxDone;
    // Raised with the signal's state after open and with false before close.
    std::function<void(bool onOff)> OnCTSChange;
    std::function<void(bool onOff)> OnDSRChange;
    std::function<void(bool onOff)> OnRLSDChange;

    // Error hook: number, its text, the operating system's code (-1 when none) and its text.
    std::function<void(ComPortError error, const QString& comportMessage, int64_t osCode,
                       const QString& osMessage)>
        OnException;

    // An exception escaped a handler or link callback while the port was delivering received
    // data. The port goes on with the next delivery; this hook decides whether and how the
    // error is shown. Unassigned, the error is written to the debug log.
    std::function<void(std::exception_ptr error)> OnDeliveryError;

    // The device vanished while open (unplugged, hung up) and has been released; the port
    // stays Connected.
    std::function<void()> OnDeviceGone;

    // The name changes while Connected. Unassigned, the port closes, takes the new name and
    // opens again by itself; assigned, the handler does that instead, through ClosePort,
    // setPort and OpenPort, so that a new name is opened the way its owner opens any port.
    std::function<void(const QString& name)> OnPortChange;

Q_SIGNALS:
    // Emitted in the destructor after the port has been closed, while the port is still
    // whole, so that attached components can let go of it (the framer and the lamp set their
    // ComPort to none).
    void aboutToBeDestroyed();

protected:
    void ReportError(ComPortError error, int64_t osCode = -1, const QString& osMessage = {});

    // Called after each part of the device's configuration has been put into effect.
    virtual void DeviceConfigured(DevicePart part);

    // Calls the given callback of every attached link that has it set, in attach order. A link
    // detached by an earlier callback is skipped.
    template <typename Callback, typename... Args>
    void NotifyLinks(Callback TComLink::*callback, const Args&... args) {
        const std::vector<TComLink*> links = m_links;  // a callback may attach or detach
        for (TComLink* link : links) {
            if (IsAttached(link) && link->*callback) {
                (link->*callback)(args...);
            }
        }
    }

    const std::vector<TComLink*>& Links() const { return m_links; }

private:
    // ComPortSettingsListener: a settings part changed; each applies its part of the
    // configuration when it may.
    void LineSettingsChanged() override;
    void TimeoutsChanged() override;
    void QueueSizesChanged() override;

    template <typename T>
    void SetLineSetting(T& field, T value) {
        if (field == value) {
            return;
        }
        field = value;
        LineSettingsChanged();
    }

    QString SectionName() const;
    void LoadBasicSettings(const IniFile& ini);

    bool IsAttached(const TComLink* link) const;
    void UpdateHasReceiveLink();

    // Device layer.
    void OpenDevice();
    void NoteRefusal(const QString& reason, int error);
    void ReleaseDevice();
    bool MayConfigure() const;
    void ConfigureDevice();
    void ApplyQueueSizes();
    void ApplyLineSettings();
    void ApplyTimeouts();
    void ReportSignalAtOpen(TComSignal signal, std::function<void(bool)> TComLink::*linkCallback,
                            const std::function<void(bool)>& handler);
    void OnDeviceReadyRead();
    void DeliverAndGather();
    void GatherTimeUp();
    void ResumeReading();
    bool TakeGathered(qint64& count);
    void DeliverReceived();
    void NoteRate(qint64 bytes);
    bool TakeMoreOfFastLine(qint64& taken);
    void OnDeviceError(int error);
    void DrainDevice();
    void KeepReceived(QByteArray fresh);
    // Removes up to count bytes from the front of the received bytes.
    QByteArray TakeReceived(int32_t count);
    void DispatchReceived();

    // Runs one handler or link callback of a delivery; an exception goes to OnDeliveryError.
    template <typename F>
    void Deliver(F&& call) {
        try {
            call();
        } catch (...) {
            DeliveryFailed(std::current_exception());
        }
    }
    void DeliveryFailed(std::exception_ptr error);

    // Less than what a device's queue holds (a pseudo terminal about 18 KiB, a serial port
    // more): a line that brings this much within the gathering time is not left to gather.
    static constexpr qint64 kGatherBytes = 16384;
    // The most a fast line delivers in one event-loop turn before other events have their turn.
    static constexpr qint64 kFastLineTurnBytes = 256 * 1024;

    SerialDevice* m_device;         // owned (child)
    QTimer m_gatherTimer;           // runs while bytes gather in the device
    bool m_readingPaused = false;   // the device is left alone while bytes gather
    bool m_lineIsFast = false;      // bytes come too fast to leave them gathering
    QElapsedTimer m_rateWindow;     // since the line's rate was last judged
    qint64 m_rateBytes = 0;         // delivered since then
    QByteArray m_received;          // bytes taken from the device that nobody has read yet
    int32_t m_receiveLimit = 1024;  // queue size in force while open
    uint64_t m_session = 0;         // changes at every open and close
    uint64_t m_releaseQueuedFor = std::numeric_limits<uint64_t>::max();  // a session
    bool m_connected = false;
    QString m_refusal;               // see DeviceRefusal
    bool m_deliverReceived = false;  // evRxChar was in Events at open
    int m_updateCount = 0;

    std::vector<TComLink*> m_links;  // not owned
    bool m_hasReceiveLink = false;

    TBaudRate m_baudRate = TBaudRate::br9600;
    int32_t m_customBaudRate = 9600;
    QString m_port;
    TComParity m_parity{this};
    TStopBits m_stopBits = TStopBits::sbOneStopBit;
    TDataBits m_dataBits = TDataBits::dbEight;
    bool m_discardNull = false;
    uint8_t m_eventChar = 0;
    TComEvents m_events = AllComEvents;
    TComBuffer m_buffer{this};
    TComFlowControl m_flowControl{this};
    TComTimeouts m_timeouts{this};
    TStoredProps m_storedProps{TStoredProp::spBasic};
    bool m_triggersOnRxChar = true;
    TSyncMethod m_syncMethod = TSyncMethod::smThreadSync;
};
