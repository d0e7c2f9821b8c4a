#pragma once

#include "gui/TLedKind.h"
#include "serial/TComLink.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

class TComPort;

// Which signal of the port lights the lamp.
enum class TComLedSignal { lsConn, lsCTS, lsDSR, lsRLSD, lsRing, lsRx, lsTx };

enum class TLedState { lsOff, lsOn };

// A small lamp that shows one signal of a serial port: lit while the signal is on, dark while
// it is off. Its colour (Kind) is independent of its state.
class TComLed : public QWidget {
    Q_OBJECT

public:
    explicit TComLed(QWidget* parent = nullptr);
    ~TComLed() override;

    TComLed(const TComLed&) = delete;
    TComLed& operator=(const TComLed&) = delete;

    // The port whose signal the lamp shows; not owned. The lamp lets go of a port that is
    // destroyed. Attaching to a connected port takes over the signal's current state at once;
    // none makes the lamp dark.
    TComPort* ComPort() const { return m_ComPort; }
    void setComPort(TComPort* port);

    // Switches the link callback that drives the lamp; the state is not recomputed.
    TComLedSignal LedSignal() const { return m_LedSignal; }
    void setLedSignal(TComLedSignal value);

    // A new kind loads its glyphs (lkCustom keeps the current ones) and repaints.
    TLedKind Kind() const { return m_Kind; }
    void setKind(TLedKind value);

    // Glyphs; they can be set only while Kind is lkCustom, other calls are ignored. The colour
    // of the bottom-left pixel becomes transparent.
    QImage GlyphOn() const { return m_GlyphOn; }
    void setGlyphOn(const QImage& glyph);
    QImage GlyphOff() const { return m_GlyphOff; }
    void setGlyphOff(const QImage& glyph);

    // Setting the state while a port is attached throws EComPort: the port owns it then.
    TLedState State() const { return m_State; }
    void setState(TLedState value);

    // How long a ring keeps the lamp lit, in milliseconds.
    int32_t RingDuration() const { return m_ringTimer.interval(); }
    void setRingDuration(int32_t value) { m_ringTimer.setInterval(value); }

    // Raised at every change of State, also when the new state equals the old one.
    std::function<void(TLedState state)> OnChange;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AttachTo(TComPort* port);
    void DetachFromPort();
    void PortDestroyed();
    void SignalChanged(bool onOff);
    void Ring();
    void RingTimerTick();
    void ChangeState(TLedState value);
    bool SignalIsOn() const;
    void LoadGlyphs();

    TComPort* m_ComPort = nullptr;
    TComLedSignal m_LedSignal = TComLedSignal::lsConn;
    TLedKind m_Kind = lkRedLight;
    QImage m_GlyphOn;
    QImage m_GlyphOff;
    TLedState m_State = TLedState::lsOff;
    TComLink m_link;
    QTimer m_ringTimer;
};
