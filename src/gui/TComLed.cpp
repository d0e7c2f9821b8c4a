/*
 * Draws a 25-pixel lamp that follows one signal of a serial port. setComPort attaches a link, and
 * setLedSignal wires the link's callbacks to the chosen signal. Those callbacks, the ring timer,
 * and setState without a port all go through ChangeState, which stores the state, calls OnChange
 * and schedules a paint. Glyphs come from LedGlyphs with their background made transparent, or
 * from the user for lkCustom. The lit glyph shows only while the widget is enabled.
 */
#include "gui/TComLed.h"

#include "gui/LedGlyphs.h"
#include "serial/ComPortError.h"
#include "serial/TComPort.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr int LampSize = 25;
constexpr int DefaultRingDuration = 1000;

}  // namespace

TComLed::TComLed(QWidget* parent) : QWidget(parent) {
    resize(LampSize, LampSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Only OnConn is wired until setLedSignal chooses another signal.
    m_link.OnConn = [this](bool onOff) { SignalChanged(onOff); };
    m_ringTimer.setSingleShot(true);
    m_ringTimer.setInterval(DefaultRingDuration);
    connect(&m_ringTimer, &QTimer::timeout, this, &TComLed::RingTimerTick);
}

TComLed::~TComLed() {
    // Only let go of the port: a state change here would call OnChange into an owner that
    // is already being torn down.
    DetachFromPort();
}

QSize TComLed::sizeHint() const {
    return {LampSize, LampSize};
}

// --- Port -------------------------------------------------------------------------------------

void TComLed::setComPort(TComPort* port) {
    if (port == m_ComPort) {
        return;
    }
    DetachFromPort();
    // Without a port the lamp goes dark.
    if (port == nullptr) {
        ChangeState(TLedState::lsOff);
        return;
    }
    AttachTo(port);
    // A port that is not connected yet leaves the lamp's state as it was.
    if (port->Connected()) {
        ChangeState(SignalIsOn() ? TLedState::lsOn : TLedState::lsOff);
    }
}

void TComLed::AttachTo(TComPort* port) {
    m_ComPort = port;
    connect(port, &TComPort::aboutToBeDestroyed, this, &TComLed::PortDestroyed);
    port->AttachLink(&m_link);
}

void TComLed::DetachFromPort() {
    if (m_ComPort == nullptr) {
        return;
    }
    // Undoes both ties that AttachTo made, then forgets the port, so a second call returns early.
    disconnect(m_ComPort, &TComPort::aboutToBeDestroyed, this, &TComLed::PortDestroyed);
    m_ComPort->DetachLink(&m_link);
    m_ComPort = nullptr;
}

void TComLed::PortDestroyed() {
    setComPort(nullptr);
}

bool TComLed::SignalIsOn() const {
    if (m_ComPort == nullptr) {
        return false;
    }
    // Ring, Rx and Tx are events with no level that can be read, so they count as off.
    switch (m_LedSignal) {
        case TComLedSignal::lsConn:
            return m_ComPort->Connected();
        case TComLedSignal::lsCTS:
            return m_ComPort->LineSignals().Contains(TComSignal::csCTS);
        case TComLedSignal::lsDSR:
            return m_ComPort->LineSignals().Contains(TComSignal::csDSR);
        case TComLedSignal::lsRLSD:
            return m_ComPort->LineSignals().Contains(TComSignal::csRLSD);
        case TComLedSignal::lsRing:
        case TComLedSignal::lsRx:
        case TComLedSignal::lsTx:
            break;
    }
    return false;
}

// --- Signal -----------------------------------------------------------------------------------

void TComLed::setLedSignal(TComLedSignal value) {
    if (value == m_LedSignal) {
        return;
    }
    m_LedSignal = value;
    // All handlers are cleared first, so that only the handler for the new signal stays wired.
    m_link.OnConn = nullptr;
    m_link.OnCTSChange = nullptr;
    m_link.OnDSRChange = nullptr;
    m_link.OnRLSDChange = nullptr;
    m_link.OnRing = nullptr;
    m_link.OnTx = nullptr;
    m_link.OnRx = nullptr;

    auto signalHandler = [this](bool onOff) { SignalChanged(onOff); };
    switch (value) {
        case TComLedSignal::lsConn:
            m_link.OnConn = signalHandler;
            break;
        case TComLedSignal::lsCTS:
            m_link.OnCTSChange = signalHandler;
            break;
        case TComLedSignal::lsDSR:
            m_link.OnDSRChange = signalHandler;
            break;
        case TComLedSignal::lsRLSD:
            m_link.OnRLSDChange = signalHandler;
            break;
        case TComLedSignal::lsRing:
            m_link.OnRing = [this] { Ring(); };
            break;
        case TComLedSignal::lsRx:
            m_link.OnRx = signalHandler;
            break;
        case TComLedSignal::lsTx:
            m_link.OnTx = signalHandler;
            break;
    }
}

// The port calls this from inside its open and close. The lamp is painted right here, so the
// user sees the change even when the caller goes on to block (the watchdog's pause between
// close and open); the paint runs no other handler, so nothing can slip into the middle of
// the port's open or close.
void TComLed::SignalChanged(bool onOff) {
    ChangeState(onOff ? TLedState::lsOn : TLedState::lsOff);
    // repaint paints at once, unlike the update inside ChangeState, which waits for the event
    // loop.
    repaint();
}

void TComLed::Ring() {
    // Each ring restarts the one-shot timer: rings 600 ms apart keep the lamp lit until 1000 ms
    // after the last one.
    m_ringTimer.start();
    ChangeState(TLedState::lsOn);
}

void TComLed::RingTimerTick() {
    m_ringTimer.stop();
    ChangeState(TLedState::lsOff);
}

// --- State ------------------------------------------------------------------------------------

void TComLed::setState(TLedState value) {
    if (m_ComPort != nullptr) {
        // With a port attached the state follows the port, so setting the state by hand is
        // refused.
        throw EComPort(ComPortError::LedStateWithPort);
    }
    ChangeState(value);
}

void TComLed::ChangeState(TLedState value) {
    // OnChange fires even when the state is unchanged.
    m_State = value;
    if (OnChange) {
        OnChange(value);
    }
    update();
}

// --- Glyphs -----------------------------------------------------------------------------------

void TComLed::setKind(TLedKind value) {
    if (value == m_Kind) {
        return;
    }
    m_Kind = value;
    LoadGlyphs();
    update();
}

void TComLed::LoadGlyphs() {
    // A custom lamp keeps the glyphs set through setGlyphOn and setGlyphOff.
    if (m_Kind == lkCustom) {
        return;
    }
    m_GlyphOn = LedGlyphs::WithAutoTransparency(LedGlyphs::Glyph(m_Kind, true));
    m_GlyphOff = LedGlyphs::WithAutoTransparency(LedGlyphs::Glyph(m_Kind, false));
}

void TComLed::setGlyphOn(const QImage& glyph) {
    // Ignored unless the kind is lkCustom, because LoadGlyphs replaces the glyphs of the built-in
    // kinds.
    if (m_Kind != lkCustom) {
        return;
    }
    m_GlyphOn = LedGlyphs::WithAutoTransparency(glyph);
    update();
}

void TComLed::setGlyphOff(const QImage& glyph) {
    if (m_Kind != lkCustom) {
        return;
    }
    m_GlyphOff = LedGlyphs::WithAutoTransparency(glyph);
    update();
}

// --- Painting ---------------------------------------------------------------------------------

void TComLed::paintEvent(QPaintEvent*) {
    if (m_GlyphOn.isNull() || m_GlyphOff.isNull()) {
        // Built-in glyphs load on the first paint; for lkCustom this does nothing, and a missing
        // glyph paints nothing.
        LoadGlyphs();
    }
    const bool lit = m_State == TLedState::lsOn && isEnabled();
    const QImage& glyph = lit ? m_GlyphOn : m_GlyphOff;
    if (glyph.isNull()) {
        return;
    }
    const QRect area = contentsRect();
    const int left = area.left() + std::max(0, (area.width() - glyph.width()) / 2);
    // The glyph is centred in the contents: a 15-pixel glyph in a 25-pixel area sits at offset 5,
    // and a glyph larger than the area is pinned to the top-left.
    const int top = area.top() + std::max(0, (area.height() - glyph.height()) / 2);
    QPainter painter(this);
    painter.drawImage(left, top, glyph);
}

void TComLed::changeEvent(QEvent* event) {
    // Whether the lit glyph shows depends on isEnabled, so a change in the enabled state needs a
    // repaint.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}
