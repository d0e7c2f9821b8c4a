/*
 * Widget tests for TComLed, a 25 × 25 lamp that draws a 15 × 15 LedGlyphs glyph at 5, 5. The lamp
 * takes its state from setState, or from the attached TComPort's notice that its LedSignal
 * selects. Each test builds a Stage, which is a shown window of a known backdrop colour holding
 * one lamp. The test then compares pixels from a grab of the lamp's area, and the states the Stage
 * recorded from OnChange. NoticePort lets signal tests send link notices without a device.
 * PaintCounter shows which calls cause a repaint and which do not.
 */
#include "gui/LedGlyphs.h"
#include "gui/TComLed.h"
#include "serial/ComPortError.h"
#include "serial/TComPort.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

// Outside every glyph's palette, so a transparent pixel is told apart from a drawn one.
const QColor Backdrop(30, 60, 90);
// Black is the glyph outline colour.
const QColor Black(0, 0, 0);
// Olive and purple are the glyph backgrounds read at the glyph's bottom-left pixel: the yellow
// lamp uses purple, every other glyph row uses olive.
const QColor Olive(128, 128, 0);
const QColor Purple(128, 0, 128);

// A glyph sits at 5, 5 in the 25 × 25 lamp; these are lamp coordinates of glyph pixels.
constexpr int GlyphLeft = 5;
// Maps glyph pixel x, y to lamp coordinates; the glyph centre 7, 7 is lamp pixel 12, 12.
QPoint AtGlyph(int x, int y) {
    return {GlyphLeft + x, GlyphLeft + y};
}

// Port whose link notices a test can send without a device behind it.
class NoticePort : public TComPort {
public:
    // Tx must stay the last value, since signalSelection loops from 0 up to Tx to send every
    // notice.
    enum class Notice { Conn, CTS, DSR, RLSD, Ring, Rx, Tx };

    // Calls the matching TComLink callback through the port's NotifyLinks; onOff goes to every
    // callback but the ring one, which takes no argument.
    void Send(Notice notice, bool onOff = true) {
        switch (notice) {
            case Notice::Conn:
                NotifyLinks(&TComLink::OnConn, onOff);
                break;
            case Notice::CTS:
                NotifyLinks(&TComLink::OnCTSChange, onOff);
                break;
            case Notice::DSR:
                NotifyLinks(&TComLink::OnDSRChange, onOff);
                break;
            case Notice::RLSD:
                NotifyLinks(&TComLink::OnRLSDChange, onOff);
                break;
            case Notice::Ring:
                NotifyLinks(&TComLink::OnRing);
                break;
            case Notice::Rx:
                NotifyLinks(&TComLink::OnRx, onOff);
                break;
            case Notice::Tx:
                NotifyLinks(&TComLink::OnTx, onOff);
                break;
        }
    }
};

// Counts the paint events that reach the widget it filters, without consuming any.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // The base filter returns false, so each paint event still reaches the lamp.
        return QObject::eventFilter(watched, event);
    }
};

// A device path that cannot exist; the tests rely on TComPort still opening on it and sending its
// connection notice, as followsPortConnection checks.
QString MissingDevice() {
    return QStringLiteral("/nonexistent/tallycord-lamp-test");
}

}  // namespace

// Lets QTest data columns and QFETCH carry these enum types.
Q_DECLARE_METATYPE(TLedKind)
Q_DECLARE_METATYPE(TComLedSignal)
Q_DECLARE_METATYPE(NoticePort::Notice)

class TestComLed : public QObject {
    Q_OBJECT

private:
    // The lamp on a window of a known colour, shown and exposed, with its paints counted and
    // its state changes recorded.
    struct Stage {
        // Parent of the lamp, which it deletes with itself.
        QWidget window;
        TComLed* lamp;
        PaintCounter counter;
        std::vector<TLedState> changes;

        // The Backdrop palette with autofill makes every pixel the lamp leaves undrawn show that
        // colour in a grab; the lamp sits at 10, 10 in the 60 × 60 window.
        Stage() : lamp(new TComLed(&window)) {
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, Backdrop);
            window.setPalette(palette);
            window.setAutoFillBackground(true);
            window.resize(60, 60);
            lamp->move(10, 10);
            lamp->installEventFilter(&counter);
            // Records every reported state, repeats included, so tests can compare the exact
            // sequence.
            lamp->OnChange = [this](TLedState state) { changes.push_back(state); };
            window.show();
        }

        // Grabs only the lamp's rectangle of the window, so image coordinates are lamp
        // coordinates, with the backdrop behind transparent pixels.
        QImage Shot() { return window.grab(lamp->geometry()).toImage(); }
        // Takes a fresh grab on each call, so the colour reflects every change made since the
        // previous call.
        QColor At(QPoint point) { return QColor(Shot().pixel(point)); }
    };

private Q_SLOTS:
    void createdDarkRed25x25();
    void glyphs_data();
    void glyphs();
    void followsPortConnection();
    void lampOrPortDestroyed();
    void stateRefusedWhilePortSet();
    void stateSetWithoutPortRaisesOnChangeEveryTime();
    void sameKindDoesNotRepaint();
    void customKindKeepsGlyphs();
    void disabledDrawsDark();
    void signalSelection_data();
    void signalSelection();
    void ringLightsForRingDuration();
    void connectionNoticePaintsAtOnceAndRunsNothingElse();
};

// A new lamp is a dark red light following the connection signal, with a 1000 ring duration; the
// dark glyph's centre is half-intensity red, 128, 0, 0.
void TestComLed::createdDarkRed25x25() {
    Stage stage;
    QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
    QCOMPARE(stage.lamp->size(), QSize(25, 25));
    QCOMPARE(stage.lamp->Kind(), lkRedLight);
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);
    QCOMPARE(stage.lamp->LedSignal(), TComLedSignal::lsConn);
    QCOMPARE(stage.lamp->RingDuration(), 1000);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(128, 0, 0));
}

// Five coloured lamps give two rows each: lit shows the full colour at the centre, dark the half
// colour, and the top middle pixel is the black outline either way.
void TestComLed::glyphs_data() {
    QTest::addColumn<TLedKind>("kind");
    QTest::addColumn<bool>("lit");
    QTest::addColumn<QColor>("centre");
    QTest::addColumn<QColor>("topMiddle");  // glyph pixel 7, 0: outline, ray or background
    QTest::addColumn<QColor>("background");

    struct Lamp {
        const char* name;
        TLedKind kind;
        QColor full;
        QColor half;
        QColor background;
    };
    const Lamp lamps[] = {
        {"red", lkRedLight, {255, 0, 0}, {128, 0, 0}, Olive},
        {"green", lkGreenLight, {0, 255, 0}, {0, 128, 0}, Olive},
        {"blue", lkBlueLight, {0, 0, 255}, {0, 0, 128}, Olive},
        {"yellow", lkYellowLight, {255, 255, 0}, {128, 128, 0}, Purple},
        {"purple", lkPurpleLight, {255, 0, 255}, {128, 0, 128}, Olive},
    };
    for (const Lamp& lamp : lamps) {
        QTest::addRow("%s lit", lamp.name)
            << lamp.kind << true << lamp.full << Black << lamp.background;
        QTest::addRow("%s dark", lamp.name)
            << lamp.kind << false << lamp.half << Black << lamp.background;
    }
    // The bulb has rays above it only when lit.
    QTest::addRow("bulb lit") << lkBulb << true << QColor(255, 255, 0) << QColor(255, 255, 0)
                              << Olive;
    // The dark bulb draws no ray, so its top middle pixel is transparent and shows the window's
    // backdrop.
    QTest::addRow("bulb dark") << lkBulb << false << QColor(192, 192, 192) << Backdrop << Olive;
}

void TestComLed::glyphs() {
    QFETCH(TLedKind, kind);
    QFETCH(bool, lit);
    QFETCH(QColor, centre);
    QFETCH(QColor, topMiddle);
    QFETCH(QColor, background);

    // Checks the glyph image first, then the lamp's drawing of it; glyph pixel 0, 14 is the
    // bottom-left, which holds the background colour.
    const QImage glyph = LedGlyphs::Glyph(kind, lit);
    QCOMPARE(glyph.size(), QSize(15, 15));
    QCOMPARE(QColor(glyph.pixel(0, 14)), background);
    QCOMPARE(QColor(glyph.pixel(7, 7)), centre);

    Stage stage;
    stage.lamp->setKind(kind);
    // setState is accepted here because no port is attached.
    stage.lamp->setState(lit ? TLedState::lsOn : TLedState::lsOff);
    QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
    const QImage shot = stage.Shot();
    auto at = [&shot](QPoint point) { return QColor(shot.pixel(point)); };

    QCOMPARE(at(AtGlyph(7, 7)), centre);
    QCOMPARE(at(AtGlyph(7, 0)), topMiddle);
    // The corners are in the background colour, which is drawn transparent.
    for (QPoint corner : {AtGlyph(0, 0), AtGlyph(14, 0), AtGlyph(0, 14), AtGlyph(14, 14)}) {
        QCOMPARE(at(corner), Backdrop);
    }
    // Nothing is drawn outside the glyph's square at 5, 5.
    for (int i = 0; i < 25; ++i) {
        for (QPoint outside : {QPoint(i, 4), QPoint(4, i), QPoint(i, 20), QPoint(20, i)}) {
            QCOMPARE(at(outside), Backdrop);
        }
    }
    // The bulb is skipped because its top middle pixel is a ray or transparent, not outline.
    if (kind != lkBulb) {
        // The round outline touches all four sides of the square.
        for (QPoint edge : {AtGlyph(7, 0), AtGlyph(0, 7), AtGlyph(14, 7), AtGlyph(7, 14)}) {
            QCOMPARE(at(edge), Black);
        }
    }
}

void TestComLed::followsPortConnection() {
    Stage stage;
    TComPort port;
    port.setPort(MissingDevice());
    stage.lamp->setComPort(&port);
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);  // attaching to a closed port changes nothing
    QVERIFY(stage.changes.empty());

    // A port without a device still opens and sends its connection notice.
    port.OpenPort();
    QVERIFY(port.Connected());
    QCOMPARE(stage.lamp->State(), TLedState::lsOn);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(255, 0, 0));

    // Changing the kind while lit redraws with the new colour, which the next grab shows.
    stage.lamp->setKind(lkYellowLight);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(255, 255, 0));

    stage.lamp->setKind(lkRedLight);
    port.ClosePort();
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(128, 0, 0));
    // Only the two port-driven changes were reported; changing the kind reports no state.
    QCOMPARE(stage.changes, (std::vector<TLedState>{TLedState::lsOn, TLedState::lsOff}));

    // Re-attaching to a connected port lights the lamp at once; none darkens it.
    port.OpenPort();
    // Detaching turns the lamp off even though the port stays connected.
    stage.lamp->setComPort(nullptr);
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);
    // Attaching takes over the port's current connection state.
    stage.lamp->setComPort(&port);
    QCOMPARE(stage.lamp->State(), TLedState::lsOn);
    port.ClosePort();
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);
}

void TestComLed::lampOrPortDestroyed() {
    Stage stage;
    auto port = std::make_unique<TComPort>();
    port->setPort(MissingDevice());

    // A destroyed lamp no longer hears the port.
    auto* other = new TComLed(&stage.window);
    other->setComPort(port.get());
    // The deleted lamp had been attached to the port; the open below must reach only the remaining
    // lamp.
    delete other;
    stage.lamp->setComPort(port.get());
    port->OpenPort();
    QCOMPARE(stage.lamp->State(), TLedState::lsOn);

    // A destroyed port is forgotten: the lamp goes dark and its state is free again.
    port.reset();
    QCOMPARE(stage.lamp->ComPort(), nullptr);
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);
    stage.lamp->setState(TLedState::lsOn);
    QCOMPARE(stage.lamp->State(), TLedState::lsOn);
}

void TestComLed::stateRefusedWhilePortSet() {
    Stage stage;
    TComPort port;
    stage.lamp->setComPort(&port);
    // While a port is attached, State is read-only: setState throws EComPort with code 19 and
    // leaves both the state and the recorded changes as they were.
    try {
        stage.lamp->setState(TLedState::lsOn);
        QFAIL("setting State with a port attached was accepted");
    } catch (const EComPort& error) {
        QCOMPARE(error.Message(), QStringLiteral("Cannot change led state if ComPort is selected"));
        QCOMPARE(error.Code(), 19);
    }
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);
    QVERIFY(stage.changes.empty());
}

void TestComLed::stateSetWithoutPortRaisesOnChangeEveryTime() {
    Stage stage;
    // Without a port every setState reports through OnChange, even when the state stays the same.
    stage.lamp->setState(TLedState::lsOn);
    stage.lamp->setState(TLedState::lsOn);
    stage.lamp->setState(TLedState::lsOff);
    QCOMPARE(stage.changes,
             (std::vector<TLedState>{TLedState::lsOn, TLedState::lsOn, TLedState::lsOff}));
}

void TestComLed::sameKindDoesNotRepaint() {
    Stage stage;
    QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
    // Paints arrive through the event loop, so QTRY_VERIFY waits for the first one before
    // counting.
    QTRY_VERIFY(stage.counter.paints > 0);

    int before = stage.counter.paints;
    stage.lamp->setKind(lkGreenLight);
    QTRY_VERIFY(stage.counter.paints > before);

    before = stage.counter.paints;
    stage.lamp->setKind(lkGreenLight);
    // Setting the same kind again must schedule nothing, so 200 ms of event processing bring no
    // new paint.
    QTest::qWait(200);
    QCOMPARE(stage.counter.paints, before);
}

void TestComLed::customKindKeepsGlyphs() {
    {
        // Custom before anything was drawn: no glyphs, nothing drawn.
        Stage stage;
        // Switching to lkCustom keeps whatever glyphs the lamp held; a lamp that never drew holds
        // none, so GlyphOn is null and only the backdrop shows.
        stage.lamp->setKind(lkCustom);
        QVERIFY(stage.lamp->GlyphOn().isNull());
        QCOMPARE(stage.At(AtGlyph(7, 7)), Backdrop);
    }
    Stage stage;
    stage.lamp->setKind(lkBulb);
    stage.lamp->setState(TLedState::lsOn);
    // Coming from a lit bulb, the custom kind keeps the bulb's glyphs.
    stage.lamp->setKind(lkCustom);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(255, 255, 0));  // still the lit bulb

    // A custom glyph: its bottom-left colour becomes transparent, the rest is drawn as given.
    QImage glyph(9, 9, QImage::Format_RGB32);
    // The green fill is the bottom-left colour and so turns transparent; only the blue pixel at 4,
    // 4 is drawn.
    glyph.fill(QColor(0, 200, 0));
    glyph.setPixel(4, 4, qRgb(10, 20, 250));
    stage.lamp->setGlyphOn(glyph);
    const QImage shot = stage.Shot();
    QCOMPARE(QColor(shot.pixel(12, 12)), QColor(10, 20, 250));  // centred: (25 - 9) / 2 = 8
    // Lamp pixel 8, 8 is the custom glyph's corner 0, 0, whose green is drawn transparent.
    QCOMPARE(QColor(shot.pixel(8, 8)), Backdrop);

    // Other kinds ignore custom glyphs.
    stage.lamp->setKind(lkRedLight);
    // Under a built-in kind, setGlyphOn leaves the red glyph in place.
    stage.lamp->setGlyphOn(glyph);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(255, 0, 0));
}

void TestComLed::disabledDrawsDark() {
    Stage stage;
    stage.lamp->setKind(lkGreenLight);
    stage.lamp->setState(TLedState::lsOn);
    QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(0, 255, 0));

    QTRY_VERIFY(stage.counter.paints > 0);
    const int before = stage.counter.paints;
    // Disabling redraws with the dark glyph while State stays on.
    stage.lamp->setEnabled(false);
    QTRY_VERIFY(stage.counter.paints > before);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(0, 128, 0));
    QCOMPARE(stage.lamp->State(), TLedState::lsOn);

    // Enabling again brings back the lit glyph.
    stage.lamp->setEnabled(true);
    QCOMPARE(stage.At(AtGlyph(7, 7)), QColor(0, 255, 0));
}

void TestComLed::signalSelection_data() {
    QTest::addColumn<TComLedSignal>("signal");
    QTest::addColumn<NoticePort::Notice>("notice");
    using N = NoticePort::Notice;
    QTest::newRow("conn") << TComLedSignal::lsConn << N::Conn;
    QTest::newRow("cts") << TComLedSignal::lsCTS << N::CTS;
    QTest::newRow("dsr") << TComLedSignal::lsDSR << N::DSR;
    QTest::newRow("rlsd") << TComLedSignal::lsRLSD << N::RLSD;
    QTest::newRow("ring") << TComLedSignal::lsRing << N::Ring;
    QTest::newRow("rx") << TComLedSignal::lsRx << N::Rx;
    QTest::newRow("tx") << TComLedSignal::lsTx << N::Tx;
}

// The lamp answers the notice of its own signal and no other.
void TestComLed::signalSelection() {
    QFETCH(TComLedSignal, signal);
    QFETCH(NoticePort::Notice, notice);

    Stage stage;
    NoticePort port;
    // For the ring row both calls set the same signal.
    stage.lamp->setLedSignal(TComLedSignal::lsRing);  // switch away and back: callbacks reset
    stage.lamp->setLedSignal(signal);
    stage.lamp->setComPort(&port);

    // Sends every other notice first, in enum order and each with onOff true; none of them may
    // change the lamp.
    for (int other = 0; other <= static_cast<int>(NoticePort::Notice::Tx); ++other) {
        const auto each = static_cast<NoticePort::Notice>(other);
        if (each != notice) {
            port.Send(each);
        }
    }
    QVERIFY(stage.changes.empty());
    QCOMPARE(stage.lamp->State(), TLedState::lsOff);

    // Only the lamp's own notice lights it, and it reports one change.
    port.Send(notice);
    QCOMPARE(stage.changes, std::vector<TLedState>{TLedState::lsOn});
    QCOMPARE(stage.lamp->State(), TLedState::lsOn);
}

void TestComLed::ringLightsForRingDuration() {
    Stage stage;
    NoticePort port;
    stage.lamp->setLedSignal(TComLedSignal::lsRing);
    // A short ring keeps the wait brief; the elapsed check below accepts anything from 50 ms, 10
    // under the duration.
    stage.lamp->setRingDuration(60);
    QCOMPARE(stage.lamp->RingDuration(), 60);
    stage.lamp->setComPort(&port);

    QElapsedTimer clock;
    clock.start();
    port.Send(NoticePort::Notice::Ring);
    QCOMPARE(stage.lamp->State(), TLedState::lsOn);
    // The lamp goes off by itself after the ring duration, so the test polls for up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(stage.lamp->State(), TLedState::lsOff, 10000);
    QVERIFY2(clock.elapsed() >= 50, qPrintable(QString::number(clock.elapsed())));
    // The ring gives exactly one change on and one off.
    QCOMPARE(stage.changes, (std::vector<TLedState>{TLedState::lsOn, TLedState::lsOff}));
}

// The port calls the lamp in the middle of its open; the lamp must be painted by then, and no
// other pending handler may have slipped in.
void TestComLed::connectionNoticePaintsAtOnceAndRunsNothingElse() {
    Stage stage;
    QVERIFY(QTest::qWaitForWindowExposed(&stage.window));
    QTRY_VERIFY(stage.counter.paints > 0);

    bool timerRan = false;
    // It starts true, so a probe that is never called fails the check below.
    bool timerRanBeforeProbe = true;
    int paintsAtProbe = 0;
    TComLink probe;  // attached after the lamp, so called right after it
    probe.OnConn = [&](bool) {
        timerRanBeforeProbe = timerRan;
        paintsAtProbe = stage.counter.paints;
    };

    TComPort port;  // closed (and so calling the probe) before the probe goes
    port.setPort(MissingDevice());
    stage.lamp->setComPort(&port);
    port.AttachLink(&probe);

    // A zero-delay timer queued before the open would run before the probe if anything during the
    // open let the event loop process pending events.
    QTimer::singleShot(0, &stage.window, [&timerRan] { timerRan = true; });
    const int before = stage.counter.paints;
    port.OpenPort();
    QVERIFY(!timerRanBeforeProbe);
    // The lamp repainted before the probe ran, so it painted synchronously inside its notice
    // handler.
    QVERIFY(paintsAtProbe > before);
    // The timer still runs once the event loop gets a turn.
    QTRY_VERIFY(timerRan);
}

QTEST_MAIN(TestComLed)
#include "tst_comled.moc"
