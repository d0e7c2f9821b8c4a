#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

// A Windows communications device ("COM1"), opened as "\\.\" followed by its name, for this
// opener alone, with overlapped input. While open, one read is always pending; its completion
// is picked up by the event loop through the read's event, so nothing blocks and no thread of
// our own waits on the device. The event and the notifier that watches it for the event loop
// are made at the first open and kept until the device object goes: the system's thread pool
// watches the event for the notifier and may still report it just after the notifier was
// switched off, which must find the notifier alive.
//
// It offers the part of QSerialPort's interface that TComPort drives, with the same names and
// meanings, so the port is written once for both device layers.
class WinSerialDevice : public QIODevice {
    Q_OBJECT

public:
    enum DataBits { Data5 = 5, Data6 = 6, Data7 = 7, Data8 = 8 };
    enum Parity { NoParity, EvenParity, OddParity, SpaceParity, MarkParity };
    enum StopBits { OneStop, OneAndHalfStop, TwoStop };
    enum FlowControl { NoFlowControl, HardwareControl, SoftwareControl };
    enum Direction { Input = 1, Output = 2, AllDirections = Input | Output };
    Q_DECLARE_FLAGS(Directions, Direction)
    enum PinoutSignal {
        NoSignal = 0,
        ClearToSendSignal = 0x1,
        DataSetReadySignal = 0x2,
        RingIndicatorSignal = 0x4,
        DataCarrierDetectSignal = 0x8,
    };
    Q_DECLARE_FLAGS(PinoutSignals, PinoutSignal)
    enum SerialPortError {
        NoError,
        DeviceNotFoundError,
        PermissionError,
        OpenError,
        WriteError,
        ReadError,
        ResourceError,
        UnsupportedOperationError,
        UnknownError,
        TimeoutError,
        NotOpenError,
    };

    explicit WinSerialDevice(QObject* parent = nullptr);
    ~WinSerialDevice() override;

    void setPortName(const QString& name) { m_portName = name; }
    QString portName() const { return m_portName; }

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    bool setBaudRate(qint32 rate);
    bool setDataBits(DataBits bits);
    bool setParity(Parity parity);
    bool setStopBits(StopBits bits);
    bool setFlowControl(FlowControl flow);
    bool setDataTerminalReady(bool on);
    bool setRequestToSend(bool on);
    PinoutSignals pinoutSignals();
    // Drops the bytes waiting in the given directions; the pending read goes on.
    bool clear(Directions directions = AllDirections);

    SerialPortError error() const { return m_error; }
    void clearError() { SetError(NoError, {}); }

Q_SIGNALS:
    void errorOccurred(WinSerialDevice::SerialPortError error);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    struct Io;          // the device handle and the pending read; lives only while open
    struct ReadSignal;  // the read's event and its notifier; made at the first open

    template <typename Change>
    bool ChangeState(Change change);
    bool SetLine(unsigned long function);  // an EscapeCommFunction code
    bool Fail(unsigned long systemError);
    void SetError(SerialPortError error, const QString& text);
    void StartRead();
    void ReadCompleted();
    bool TakeWaiting();
    void ReadFailed(unsigned long systemError);
    void CancelRead();

    QString m_portName;
    std::unique_ptr<ReadSignal> m_readSignal;
    std::unique_ptr<Io> m_io;
    QByteArray m_received;
    SerialPortError m_error = NoError;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WinSerialDevice::Directions)
Q_DECLARE_OPERATORS_FOR_FLAGS(WinSerialDevice::PinoutSignals)
