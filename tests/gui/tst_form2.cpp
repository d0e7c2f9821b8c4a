/*
 * Drives the TForm2 watchdog settings window through its real widgets and checks what it writes
 * back to a SettingsModel, to the WatchdogTimer and to the host callbacks. init builds a fresh
 * settings object, timer, main window and host before every test slot. The host records each
 * indicator value and each mail or webhook body, and keeps the completion callbacks so a test
 * decides when a send finishes. Each test opens the form through Open(), which shows the main
 * window, places the form and waits until the form is the active window, then reaches controls by
 * object name through Get. Slots ending in _data supply the rows that QFETCH and QTEST read in the
 * slot of the same name, and FixedClock pins the time so message bodies can be compared as literal
 * strings.
 */
#include "base/Exception.h"
#include "gui/GeneralErrorBox.h"
#include "gui/TForm2.h"
#include "gui/TSpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <limits>
#include <memory>

namespace {

// Clock that never moves, so every body the form stamps with the time matches the literal strings
// compared below.
class FixedClock final : public Clock {
public:
    int64_t MSecsSinceEpoch() const override {
        // The value is built from a local date and time, so the epoch number shifts with the
        // machine's time zone while the local reading formatted from it stays the same.
        return QDateTime(QDate(2024, 3, 4), QTime(14, 7, 9)).toMSecsSinceEpoch();
    }
    // Monotonic time is frozen at zero; none of these tests advances it.
    int64_t MonotonicMSecs() const override { return 0; }
};

// Scans the top-level widgets and returns the first visible one of type T, or nullptr. This
// reaches the input and message boxes the form pops up by type alone, without knowing their object
// names.
template <typename T>
T* VisibleWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(window); found && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

// How changesMarkPending provokes a change: Click toggles a check box or mouse-clicks any other
// control, Type sends the key 5 and StepUp sends the Up arrow, both after the control gets the
// focus.
enum class Action { Click, Type, StepUp };
// The three routes by which closingAppliesWhicheverWay hides the form, each of which must apply
// pending edits.
enum class CloseWay { CloseButton, TitleBar, Escape };

}  // namespace

// Test fixture. QTest runs every private slot as a test, calling init before and cleanup after
// each one, and a slot named foo_data fills the rows for foo.
class TestForm2 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Everything is rebuilt per test so no setting, recorded body, stored callback or widget state
    // leaks from one test into the next.
    void init() {
        m_settings = SettingsModel{};
        m_settings.MailServer = QStringLiteral("smtp.example.org");
        m_settings.MailPassword = QStringLiteral("secret");
        m_settings.MailTo = QStringLiteral("ops@example.org");
        m_settings.MailFrom = QStringLiteral("tally@example.org");
        m_indicator.clear();
        m_posted.clear();
        m_webhookPosted.clear();
        m_webhookDone = nullptr;
        m_done = nullptr;
        m_postThrows = false;
        // A new timer per test; the host below hands the form a reference to it, so interval and
        // enabled state start clean each time.
        m_timer = std::make_unique<WatchdogTimer>();
        m_main = std::make_unique<QWidget>();
        m_main->setWindowTitle(QStringLiteral("main"));
        m_main->resize(300, 200);
        // The first callback appends every indicator visibility the form reports. The mail
        // callback either throws, when m_postThrows is set, or records the body and keeps done.
        // The webhook callback records the body and keeps done(bool). Nothing is sent until a test
        // calls m_done or m_webhookDone itself.
        WatchdogWindowHost host{
            *m_timer, [this](bool visible) { m_indicator << visible; },
            [this](const QString& body, std::function<void()> done) {
                if (m_postThrows) {
                    // Stands for a failure raised while sending, so
                    // testEmailErrorKeepsTheStatusUntilReopened can check the general error box
                    // and its text.
                    throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
                }
                m_posted << body;
                m_done = std::move(done);
            },
            [this](const QString& body, std::function<void(bool)> done) {
                m_webhookPosted << body;
                m_webhookDone = std::move(done);
            }};
        // The form gets the main window and a fixed US English locale, so text it formats matches
        // the English expectations below on any machine.
        m_form = new TForm2(m_settings, host, m_clock, m_main.get(),
                            QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Closes any message or input box still up, for example after a test failed midway, so none
    // carries over into the next test.
    void cleanup() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(window) || qobject_cast<QInputDialog*>(window)) {
                window->close();
            }
        }
        // The main window is released before the timer that the form was given through the host.
        m_main.reset();
        m_timer.reset();
    }

    // Each row gives a control's object name, the object name of its parent, its caption and its
    // geometry in parent coordinates. Top-level controls sit on TForm2, mail controls on Panel1
    // and webhook controls on Panel5.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("place");
        const QString form = QStringLiteral("TForm2");
        const QString frame = QStringLiteral("Panel1");
        // The row tag is the control name itself, so a failure report names the control directly.
        auto row = [](const char* name, const QString& parent, const char* text, QRect place) {
            QTest::newRow(name) << QString::fromLatin1(name) << parent << QString::fromLatin1(text)
                                << place;
        };
        row("Label1", form, "Receive at least ", {24, 19, 80, 14});
        row("spPackets", form, "", {112, 16, 61, 23});
        row("Label2", form, "packets within ", {180, 19, 73, 14});
        row("spSeconds", form, "", {260, 16, 57, 23});
        row("Label3", form, "seconds, otherwise...", {328, 20, 106, 14});
        row("Panel4", form, "", {456, 8, 3, 93});
        row("Label14", form, "PACKETS RECEIVED", {480, 16, 49, 28});
        row("Panel3", form, "", {480, 44, 53, 33});
        row("cbRestartCom", form, "Attempt to Re-open COM Port", {36, 68, 185, 17});
        row("cbEmail", form, "Send email", {276, 68, 97, 17});
        row("Panel1", form, "", {8, 108, 545, 285});
        row("Label8", frame, "SMPT Mail Server Settings", {16, 4, 145, 14});
        row("Label4", frame, "Server", {20, 36, 33, 14});
        row("edServer", frame, "", {68, 32, 185, 22});
        row("Label6", frame, "Port", {20, 80, 19, 14});
        row("edMailPort", frame, "", {68, 76, 65, 22});
        row("Button2", frame, "Default", {152, 72, 75, 25});
        row("cbUseSSL", frame, "Use SSL connection", {24, 116, 125, 17});
        row("cbStartTLS", frame, "Use STARTTLS", {152, 116, 105, 17});
        row("lbPlainLogin", frame, "Password crosses the network unencrypted.", {42, 157, 218, 14});
        row("cbRecovery", frame, "Email when traffic resumes", {324, 150, 189, 17});
        row("Label15", frame, "Remind every", {324, 177, 66, 14});
        row("spRemind", frame, "", {400, 173, 57, 23});
        row("Label16", frame, "minutes", {464, 177, 40, 14});
        row("cbLogin", frame, "Server requires me to log in", {24, 140, 169, 17});
        row("Label5", frame, "Username", {24, 176, 49, 14});
        row("edUsername", frame, "", {88, 172, 161, 22});
        row("Label7", frame, "Password", {24, 216, 50, 14});
        row("edPassword", frame, "", {88, 212, 161, 22});
        row("cbShowPassword", frame, "Show password", {28, 248, 117, 17});
        row("Panel2", frame, "", {264, 16, 5, 257});
        row("Label12", frame, "Message Details", {288, 4, 91, 14});
        row("Label9", frame, "To", {296, 36, 11, 14});
        row("edTo", frame, "", {324, 32, 189, 22});
        row("Label10", frame, "From", {284, 80, 24, 14});
        row("edFrom", frame, "", {324, 76, 189, 22});
        row("Label11", frame, "Subject", {272, 122, 36, 14});
        row("edSubject", frame, "", {324, 120, 189, 22});
        row("Button4", frame, "Apply Changes", {296, 200, 105, 25});
        row("Button3", frame, "Test Email", {432, 200, 75, 25});
        row("Label13", frame, "", {320, 244, 38, 14});
        const QString webhook = QStringLiteral("Panel5");
        row("Panel5", form, "", {8, 398, 545, 64});
        row("cbWebhook", webhook, "Send webhook", {16, 8, 105, 17});
        row("Label17", webhook, "URL", {128, 10, 20, 14});
        row("edWebhookURL", webhook, "", {152, 6, 249, 22});
        row("Label18", webhook, "Format", {412, 10, 36, 14});
        row("cbWebhookFormat", webhook, "", {452, 6, 81, 22});
        row("Label19", webhook, "Token", {16, 38, 32, 14});
        row("edWebhookToken", webhook, "", {56, 34, 189, 22});
        row("btnTestWebhook", webhook, "Test Webhook", {432, 34, 101, 25});
        row("Button1", form, "Close", {244, 474, 75, 25});
    }

    // Checks one control from layout_data: it exists, sits under the named parent, shows the given
    // text and has the given place.
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        auto* control = m_form->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(control->parentWidget()->objectName(), parent);
        // An empty expected text is only checked for labels, so a label such as the blank Label13
        // must really start empty, while empty rows for edits, spins and panels skip the text
        // check.
        if (!text.isEmpty() || qobject_cast<QLabel*>(control)) {
            QCOMPARE(control->property("text").toString(), text);
        }
        auto* label = qobject_cast<QLabel*>(control);
        // Frameless labels and check boxes count as captions whose width may follow the font;
        // framed labels and every other control must match the rectangle exactly.
        const bool caption =
            (label && label->frameShape() == QFrame::NoFrame) || qobject_cast<QCheckBox*>(control);
        if (caption) {
            // A caption may grow to its text where the font runs wider; it never shrinks.
            QCOMPARE(control->pos(), place.topLeft());
            QCOMPARE(control->height(), place.height());
            QVERIFY(control->width() >= place.width());
            // A word-wrapped label may break its text onto more lines, so only its minimum size
            // hint has to fit; any other caption must fit its full size hint.
            const int needed = label && label->wordWrap() ? control->minimumSizeHint().width()
                                                          : control->sizeHint().width();
            QVERIFY(control->width() >= needed);
        } else {
            QCOMPARE(control->geometry(), place);
        }
    }

    // The window has a fixed size because minimum and maximum both equal the size, uses Arial at 8
    // points, and colours a few labels on purpose.
    void window() {
        QVERIFY(Open());
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Watchdog"));
        QCOMPARE(m_form->size(), QSize(559, 512));
        QCOMPARE(m_form->minimumSize(), QSize(559, 512));
        QCOMPARE(m_form->maximumSize(), QSize(559, 512));
        QCOMPARE(m_form->font().family(), QStringLiteral("Arial"));
        QCOMPARE(m_form->font().pointSize(), 8);
        for (const char* name : {"Label8", "Label12"}) {
            auto* label = Get<QLabel>(name);
            QVERIFY(label->font().bold());
            // Both section headers are bold and blue.
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
        }
        auto* packets = Get<QLabel>("Label14");
        QVERIFY(packets->wordWrap());
        // The packet caption wraps over two lines and is drawn in navy.
        QCOMPARE(packets->palette().color(QPalette::WindowText), QColor(0, 0, 0x80));
        // An ordinary label keeps the text colour it inherits from the main window.
        QCOMPARE(Get<QLabel>("Label4")->palette().color(QPalette::WindowText),
                 m_main->palette().color(QPalette::WindowText));
    }

    // Walks the focus chain once round from Button1 and keeps only the listed names, so labels,
    // panels and inner children of composite widgets drop out; the rest must appear in exactly
    // this order.
    void tabOrder() {
        const QStringList expected{
            "Button1",       "spPackets",  "spSeconds",    "cbRestartCom",    "cbEmail",
            "edServer",      "edMailPort", "cbUseSSL",     "cbStartTLS",      "Button2",
            "cbLogin",       "edUsername", "edPassword",   "cbShowPassword",  "edTo",
            "edFrom",        "edSubject",  "cbRecovery",   "spRemind",        "Button3",
            "Button4",       "cbWebhook",  "edWebhookURL", "cbWebhookFormat", "edWebhookToken",
            "btnTestWebhook"};
        QStringList chain;
        QWidget* widget = Get<QWidget>("Button1");
        // A do-while so Button1 is recorded before the loop compares against it as the end of the
        // round.
        do {
            if (expected.contains(widget->objectName())) {
                chain << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget != Get<QWidget>("Button1"));
        QCOMPARE(chain, expected);
    }

    // ShowModalAt must put the form at the point it is given, which Open passes as the main
    // window's position plus 10 by 10, and make it the window-modal, active modal widget.
    void showModalAtPlacesTheWindowModally() {
        QVERIFY(Open());
        QCOMPARE(m_form->pos(), m_main->pos() + QPoint(10, 10));
        QCOMPARE(m_form->windowModality(), Qt::WindowModal);
        QCOMPARE(QApplication::activeModalWidget(), m_form);
    }

    // The two rows cover a masked password without login and a revealed password with login;
    // MailRecovery is set to the opposite of login so both states of that box are seen too.
    void openingFillsControlsAndResetsButtons_data() {
        QTest::addColumn<bool>("showPass");
        QTest::addColumn<bool>("login");
        QTest::newRow("masked, no login") << false << false;
        QTest::newRow("shown, login") << true << true;
    }

    void openingFillsControlsAndResetsButtons() {
        QFETCH(bool, showPass);
        QFETCH(bool, login);
        m_settings.WatchPackets = 7;
        m_settings.WatchSeconds = 45;
        m_settings.RetryPort = false;
        m_settings.SendMail = true;
        m_settings.MailPort = QStringLiteral("587");
        m_settings.MailUsername = QStringLiteral("bob");
        m_settings.MailUseSSL = true;
        m_settings.MailLogin = login;
        m_settings.MailShowPass = showPass;
        m_settings.MailSubject = QStringLiteral("Line down");
        m_settings.MailRecovery = !login;
        m_settings.MailRemindMinutes = 20;
        // Every control must show its setting right after opening, and opening must reset the
        // button state.
        QVERIFY(Open());

        QCOMPARE(Get<TSpinEdit>("spPackets")->value(), 7);
        QCOMPARE(Get<TSpinEdit>("spSeconds")->value(), 45);
        QVERIFY(!Get<QCheckBox>("cbRestartCom")->isChecked());
        QVERIFY(Get<QCheckBox>("cbEmail")->isChecked());
        QCOMPARE(Text("edServer"), QStringLiteral("smtp.example.org"));
        QCOMPARE(Text("edMailPort"), QStringLiteral("587"));
        QCOMPARE(Text("edUsername"), QStringLiteral("bob"));
        QCOMPARE(Text("edPassword"), QStringLiteral("secret"));
        QVERIFY(Get<QCheckBox>("cbUseSSL")->isChecked());
        QCOMPARE(Get<QCheckBox>("cbLogin")->isChecked(), login);
        QCOMPARE(Get<QCheckBox>("cbShowPassword")->isChecked(), showPass);
        QCOMPARE(Text("edTo"), QStringLiteral("ops@example.org"));
        QCOMPARE(Text("edFrom"), QStringLiteral("tally@example.org"));
        QCOMPARE(Text("edSubject"), QStringLiteral("Line down"));
        QCOMPARE(Get<QCheckBox>("cbRecovery")->isChecked(), !login);
        QCOMPARE(Get<TSpinEdit>("spRemind")->value(), 20);

        // Nothing is pending after opening, so Apply is off and Test Email is on.
        QVERIFY(!Get<QPushButton>("Button4")->isEnabled());
        QVERIFY(Get<QPushButton>("Button3")->isEnabled());
        QCOMPARE(Get<QLabel>("Label13")->text(), QString());
        // A masked field draws one plus sign per character: the six-letter password from init
        // shows as six of them.
        QCOMPARE(Get<QLineEdit>("edPassword")->displayText(),
                 showPass ? QStringLiteral("secret") : QStringLiteral("++++++"));
        // A reveal loaded from the settings shows the password without asking for it first.
        QVERIFY(!VisibleWindow<QInputDialog>());  // a stored reveal asks nothing
        // The login captions and fields are enabled exactly when the login box is ticked.
        for (const char* name : {"Label5", "Label7", "edUsername", "edPassword"}) {
            QCOMPARE(Get<QWidget>(name)->isEnabled(), login);
        }
        // Opening only reads the settings.
        QCOMPARE(m_settings.WatchSeconds, 45);
        QCOMPARE(m_settings.MailShowPass, showPass);
        // Opening reports no indicator state; only applying does.
        QVERIFY(m_indicator.isEmpty());
    }

    // A marked row expects Apply enabled and Test Email disabled afterwards. By these rows a mouse
    // click into a mail field marks changes pending even without typing, while keys typed into
    // server, port, password or To leave both buttons as they were; typing into the subject or the
    // packets spin, or stepping a spin, does mark.
    void changesMarkPending_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Action>("action");
        QTest::addColumn<bool>("marked");
        auto row = [](const char* tag, const char* name, Action action, bool marked) {
            QTest::newRow(tag) << QString::fromLatin1(name) << action << marked;
        };
        row("tick Send email", "cbEmail", Action::Click, true);
        row("tick Re-open", "cbRestartCom", Action::Click, true);
        row("tick SSL", "cbUseSSL", Action::Click, true);
        row("tick STARTTLS", "cbStartTLS", Action::Click, true);
        row("untick recovery", "cbRecovery", Action::Click, true);
        row("step reminder up", "spRemind", Action::StepUp, true);
        row("untick login", "cbLogin", Action::Click, true);
        row("click into server", "edServer", Action::Click, true);
        row("click into port", "edMailPort", Action::Click, true);
        row("click into user name", "edUsername", Action::Click, true);
        row("click into password", "edPassword", Action::Click, true);
        row("click into To", "edTo", Action::Click, true);
        row("click into From", "edFrom", Action::Click, true);
        row("type into server", "edServer", Action::Type, false);
        row("type into port", "edMailPort", Action::Type, false);
        row("type into password", "edPassword", Action::Type, false);
        row("type into To", "edTo", Action::Type, false);
        row("type into subject", "edSubject", Action::Type, true);
        row("type into packets", "spPackets", Action::Type, true);
        row("step seconds up", "spSeconds", Action::StepUp, true);
    }

    // Login is on so the user name and password fields are enabled and can take the clicks some
    // rows send.
    void changesMarkPending() {
        QFETCH(QString, name);
        QFETCH(Action, action);
        QFETCH(bool, marked);
        m_settings.MailLogin = true;
        QVERIFY(Open());
        auto* control = Get<QWidget>(name.toLatin1().constData());
        if (action == Action::Click) {
            if (auto* box = qobject_cast<QCheckBox*>(control)) {
                box->click();
            } else {
                QTest::mouseClick(control, Qt::LeftButton);
            }
        } else {
            // The control gets the focus with a tab reason first so the key lands in it the way
            // keyboard navigation would deliver it.
            control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(control, action == Action::Type ? Qt::Key_5 : Qt::Key_Up);
        }
        // The two buttons always flip together: one is enabled exactly when the other is not.
        QCOMPARE(Get<QPushButton>("Button3")->isEnabled(), !marked);
        QCOMPARE(Get<QPushButton>("Button4")->isEnabled(), marked);
    }

    // Unticking login disables its fields but must not wipe what they hold.
    void loginBoxEnablesFieldsAndKeepsTheirTexts() {
        m_settings.MailLogin = true;
        m_settings.MailUsername = QStringLiteral("bob");
        QVERIFY(Open());
        Get<QCheckBox>("cbLogin")->click();
        for (const char* name : {"Label5", "Label7", "edUsername", "edPassword"}) {
            QVERIFY(!Get<QWidget>(name)->isEnabled());
        }
        // A click into a disabled field is no click.
        Get<QPushButton>("Button4")->click();
        QTest::mouseClick(Get<QWidget>("edUsername"), Qt::LeftButton);
        QVERIFY(!Get<QPushButton>("Button4")->isEnabled());

        // Close applies, storing login off while user name and password keep their values.
        Get<QPushButton>("Button1")->click();
        QVERIFY(!m_settings.MailLogin);
        QCOMPARE(m_settings.MailUsername, QStringLiteral("bob"));
        QCOMPARE(m_settings.MailPassword, QStringLiteral("secret"));
    }

    // TLS from the first byte and STARTTLS exclude each other; the warning shows exactly when
    // a login would go out without either.
    void encryptionBoxesAndPlainLoginWarning_data() {
        QTest::addColumn<bool>("useSsl");
        QTest::addColumn<bool>("startTls");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("sslAfter");
        QTest::addColumn<bool>("startTlsAfter");
        QTest::addColumn<bool>("warned");
        // Columns: ticks loaded from the settings, an optional box to click, then the expected
        // ticks afterwards and whether the plain-login warning shows. In the row with both ticks
        // loaded, only SSL stays ticked.
        QTest::newRow("plain login") << false << false << true << "" << false << false << true;
        QTest::newRow("no login") << false << false << false << "" << false << false << false;
        QTest::newRow("SSL login") << true << false << true << "" << true << false << false;
        QTest::newRow("both in the file: SSL wins")
            << true << true << true << "" << true << false << false;
        QTest::newRow("STARTTLS unticks SSL")
            << true << false << true << "cbStartTLS" << false << true << false;
        QTest::newRow("SSL unticks STARTTLS")
            << false << true << true << "cbUseSSL" << true << false << false;
        QTest::newRow("STARTTLS off warns")
            << false << true << true << "cbStartTLS" << false << false << true;
        QTest::newRow("login on warns")
            << false << false << false << "cbLogin" << false << false << true;
    }
    // After Close the settings must hold the same ticks as the boxes, so the either-or rule also
    // holds for what is stored. The warning is checked with isVisible, which needs the form shown.
    void encryptionBoxesAndPlainLoginWarning() {
        QFETCH(bool, useSsl);
        QFETCH(bool, startTls);
        QFETCH(bool, login);
        QFETCH(QString, click);
        m_settings.MailUseSSL = useSsl;
        m_settings.MailStartTLS = startTls;
        m_settings.MailLogin = login;
        QVERIFY(Open());
        if (!click.isEmpty()) {
            Get<QCheckBox>(click.toLatin1().constData())->click();
        }
        QTEST(Get<QCheckBox>("cbUseSSL")->isChecked(), "sslAfter");
        QTEST(Get<QCheckBox>("cbStartTLS")->isChecked(), "startTlsAfter");
        QTEST(Get<QLabel>("lbPlainLogin")->isVisible(), "warned");
        Get<QPushButton>("Button1")->click();
        QTEST(m_settings.MailUseSSL, "sslAfter");
        QTEST(m_settings.MailStartTLS, "startTlsAfter");
    }

    // The Default button picks the port from the encryption ticks: 465 with SSL, 587 with STARTTLS
    // and 25 with neither.
    void defaultPort_data() {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<bool>("startTls");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("port");
        QTest::newRow("SSL on") << true << false << false << QStringLiteral("465");
        QTest::newRow("SSL off") << false << false << false << QStringLiteral("25");
        QTest::newRow("STARTTLS on") << false << true << false << QStringLiteral("587");
        QTest::newRow("SSL on, changes pending") << true << false << true << QStringLiteral("465");
    }

    // The stored port 2525 matches none of the defaults, so the field visibly changes; the button
    // only edits the field, leaves the settings at 2525 and leaves the pending state as it found
    // it.
    void defaultPort() {
        QFETCH(bool, ssl);
        QFETCH(bool, startTls);
        QFETCH(bool, pending);
        m_settings.MailUseSSL = ssl;
        m_settings.MailStartTLS = startTls;
        m_settings.MailPort = QStringLiteral("2525");
        QVERIFY(Open());
        if (pending) {
            QTest::mouseClick(Get<QWidget>("edServer"), Qt::LeftButton);
        }
        QTest::mouseClick(Get<QWidget>("Button2"), Qt::LeftButton);
        QTEST(Text("edMailPort"), "port");
        QCOMPARE(Get<QPushButton>("Button4")->isEnabled(), pending);
        QCOMPARE(Get<QPushButton>("Button3")->isEnabled(), !pending);
        QCOMPARE(m_settings.MailPort, QStringLiteral("2525"));
    }

    // The interval starts at 30000 ms so applying 50 seconds has to change it to 50 × 1000 =
    // 50000.
    void applyCopiesEveryControl() {
        m_timer->SetInterval(30000);
        QVERIFY(Open());
        // A negative packet count is taken as typed because the spin fields have no bounds.
        Get<TSpinEdit>("spPackets")->setValue(-3);
        Get<TSpinEdit>("spSeconds")->setValue(50);
        Get<QCheckBox>("cbRestartCom")->click();
        Get<QCheckBox>("cbEmail")->click();
        SetText("edServer", "mail.example.net");
        SetText("edMailPort", "465");
        Get<QCheckBox>("cbUseSSL")->click();
        Get<QCheckBox>("cbLogin")->click();
        SetText("edUsername", "alice");
        // The password is emptied first so ticking Show password reveals at once without the
        // question box, and the new text then goes into an unmasked field.
        SetText("edPassword", "");
        Get<QCheckBox>("cbShowPassword")->click();  // an empty field is shown at once
        SetText("edPassword", "n3w");
        SetText("edTo", "a@example.net; b@example.net");
        SetText("edFrom", "box@example.net");
        SetText("edSubject", "Down again");
        Get<QCheckBox>("cbRecovery")->click();
        Get<TSpinEdit>("spRemind")->setValue(15);
        QVERIFY(Get<QPushButton>("Button4")->isEnabled());

        QTest::mouseClick(Get<QWidget>("Button4"), Qt::LeftButton);
        QCOMPARE(m_settings.WatchPackets, -3);
        QCOMPARE(m_settings.WatchSeconds, 50);
        // The timer interval is the seconds value in milliseconds: 50 s becomes 50000 ms.
        QCOMPARE(m_timer->Interval(), 50000u);
        QVERIFY(!m_settings.RetryPort);
        QVERIFY(m_settings.SendMail);
        QCOMPARE(m_settings.MailServer, QStringLiteral("mail.example.net"));
        QCOMPARE(m_settings.MailPort, QStringLiteral("465"));
        QVERIFY(m_settings.MailUseSSL);
        QVERIFY(m_settings.MailLogin);
        QCOMPARE(m_settings.MailUsername, QStringLiteral("alice"));
        QCOMPARE(m_settings.MailPassword, QStringLiteral("n3w"));
        QVERIFY(m_settings.MailShowPass);
        QCOMPARE(m_settings.MailTo, QStringLiteral("a@example.net; b@example.net"));
        QCOMPARE(m_settings.MailFrom, QStringLiteral("box@example.net"));
        QCOMPARE(m_settings.MailSubject, QStringLiteral("Down again"));
        QVERIFY(!m_settings.MailRecovery);
        QCOMPARE(m_settings.MailRemindMinutes, 15);
        // Apply reports the indicator once, right away; a later apply with mail switched off
        // appends false.
        QCOMPARE(m_indicator, QList<bool>{true});  // shown at once, not at the next tick
        QVERIFY(!Get<QPushButton>("Button4")->isEnabled());
        QVERIFY(Get<QPushButton>("Button3")->isEnabled());
        // Applying leaves the window open and re-enables Test Email.
        QVERIFY(m_form->isVisible());

        Get<QCheckBox>("cbEmail")->click();
        Get<QPushButton>("Button4")->click();
        QCOMPARE(m_indicator, (QList<bool>{true, false}));
        QVERIFY(!m_settings.SendMail);
    }

    // Applying an unchanged number of seconds must not restart a running timer, while a new value
    // must restart it from the apply.
    void applyRestartsTheTimerOnlyOnANewInterval() {
        m_settings.WatchSeconds = 1;
        int ticks = 0;
        m_timer->OnTimer = [&ticks] { ++ticks; };
        m_timer->SetInterval(1000);
        m_timer->SetEnabled(true);
        QVERIFY(Open());
        // Applying the same seconds over and over must leave the running second alone.
        QElapsedTimer elapsed;
        elapsed.start();
        // Each round clicks into the server field so Apply has something to do, then applies. With
        // the 1 s timer restarted every 200 ms it would never fire; left alone it ticks at least
        // once in 2.5 s.
        while (elapsed.elapsed() < 2500) {
            QTest::mouseClick(Get<QWidget>("edServer"), Qt::LeftButton);
            QTest::mouseClick(Get<QWidget>("Button4"), Qt::LeftButton);
            QTest::qWait(200);
        }
        QVERIFY(ticks >= 1);
        QCOMPARE(m_timer->Interval(), 1000u);

        // 3 seconds becomes 3000 ms; ticks is zeroed so only ticks after this apply count.
        Get<TSpinEdit>("spSeconds")->setValue(3);
        ticks = 0;
        Get<QPushButton>("Button4")->click();
        elapsed.restart();
        QCOMPARE(m_timer->Interval(), 3000u);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 1, 20000);
        // The first tick must come at least 2.5 s after the apply, which a timer still counting
        // from its earlier start would not wait for.
        QVERIFY2(elapsed.elapsed() >= 2500, "the new interval counts from the apply");
    }

    void closingAppliesWhicheverWay_data() {
        QTest::addColumn<CloseWay>("way");
        QTest::newRow("Close button") << CloseWay::CloseButton;
        QTest::newRow("title bar") << CloseWay::TitleBar;
        QTest::newRow("Escape") << CloseWay::Escape;
    }

    // Whichever way the window closes, edits made meanwhile are applied: mail on, new server, 40
    // seconds as 40000 ms, and a single indicator report.
    void closingAppliesWhicheverWay() {
        QFETCH(CloseWay, way);
        QVERIFY(Open());
        Get<QCheckBox>("cbEmail")->click();
        Get<TSpinEdit>("spSeconds")->setValue(40);
        auto* server = Get<QLineEdit>("edServer");
        server->setFocus(Qt::TabFocusReason);
        // Selecting all first makes the typed name replace the old one instead of being added to
        // it.
        server->selectAll();
        QTest::keyClicks(server, QStringLiteral("new.example.org"));
        QVERIFY(Get<QPushButton>("Button4")->isEnabled());

        switch (way) {
            case CloseWay::CloseButton:
                QTest::mouseClick(Get<QWidget>("Button1"), Qt::LeftButton);
                break;
            case CloseWay::TitleBar:
                m_form->close();
                break;
            case CloseWay::Escape:
                QTest::keyClick(server, Qt::Key_Escape);
                break;
        }
        // Polls until the form is hidden before checking what it applied.
        QTRY_VERIFY(!m_form->isVisible());
        QVERIFY(m_settings.SendMail);
        QCOMPARE(m_settings.MailServer, QStringLiteral("new.example.org"));
        QCOMPARE(m_settings.WatchSeconds, 40);
        QCOMPARE(m_timer->Interval(), 40000u);
        QCOMPARE(m_indicator, QList<bool>{true});
    }

    // A credential store that answers late fills the password or the token in while the window
    // is open: closing must keep it, not put back the one the window was opened with, while one
    // the user typed meanwhile wins.
    void latePasswordSurvivesTheClose_data() {
        QTest::addColumn<bool>("token");     // the webhook token, otherwise the mail password
        QTest::addColumn<QString>("typed");  // empty: nothing typed
        QTest::addColumn<QString>("after");
        QTest::newRow("untouched") << false << ""
                                   << "from-store";
        QTest::newRow("typed meanwhile") << false << "typed"
                                         << "typed";
        QTest::newRow("token untouched") << true << ""
                                         << "from-store";
        QTest::newRow("token typed meanwhile") << true << "typed"
                                               << "typed";
    }

    // secret refers to the setting under test, so the same steps serve the mail password and the
    // webhook token.
    void latePasswordSurvivesTheClose() {
        QFETCH(bool, token);
        QFETCH(QString, typed);
        QFETCH(QString, after);
        QString& secret = token ? m_settings.WebhookToken : m_settings.MailPassword;
        QVERIFY(Open());
        if (!typed.isEmpty()) {
            Get<QLineEdit>(token ? "edWebhookToken" : "edPassword")->setText(typed);
        }
        // std::exchange stores the late value the store delivers and returns the one the window
        // opened with, which the form is then told about.
        const QString previous = std::exchange(secret, QString("from-store"));
        if (token) {
            m_form->TokenFilled(previous);
        } else {
            m_form->PasswordFilled(previous);
        }
        // lbCredentials is only checked here; the status text must appear as given.
        m_form->ShowCredentialStatus(QStringLiteral("No credential store answered."));
        QCOMPARE(Get<QLabel>("lbCredentials")->text(),
                 QStringLiteral("No credential store answered."));
        m_form->close();
        QTRY_VERIFY(!m_form->isVisible());
        QCOMPARE(secret, after);
    }

    // Keyboard typing into the server field leaves Test Email enabled and the settings untouched
    // until the window closes, and closing then stores the field text.
    void typedServerIsTestedOnlyAfterApplyButClosingKeepsIt() {
        QVERIFY(Open());
        auto* server = Get<QLineEdit>("edServer");
        // Close starts the focus chain, so Tab moves on through the spin fields; at most ten more
        // Tabs must reach the server field.
        QTest::keyClick(m_form, Qt::Key_Tab);  // from Close to the spin field, and on
        for (int step = 0; step < 10 && m_form->focusWidget() != server; ++step) {
            QTest::keyClick(m_form->focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(m_form->focusWidget(), server);
        QTest::keyClicks(server, QStringLiteral("x"));
        QVERIFY(Get<QPushButton>("Button3")->isEnabled());
        QCOMPARE(m_settings.MailServer, QStringLiteral("smtp.example.org"));
        m_form->close();
        QCOMPARE(m_settings.MailServer, server->text());
        // The typed letter is inserted at the cursor rather than replacing the text, so only its
        // presence is checked.
        QVERIFY(server->text().contains(u'x'));
    }

    // Return or Enter in a field, a spin or a check box neither closes the window nor toggles the
    // box; only a focused button answers it.
    void enterClosesNothing() {
        QVERIFY(Open());
        QTest::keyClick(Get<QWidget>("edServer"), Qt::Key_Return);
        QTest::keyClick(Get<QWidget>("spPackets"), Qt::Key_Enter);
        QTest::keyClick(Get<QWidget>("cbEmail"), Qt::Key_Return);
        QVERIFY(m_form->isVisible());
        // The default settings leave mail unticked, as applyCopiesEveryControl shows by ticking it
        // once to turn it on, so still unticked here means Return did not toggle it.
        QVERIFY(!Get<QCheckBox>("cbEmail")->isChecked());
        // A button that has the focus answers Enter.
        Get<QWidget>("Button1")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(Get<QWidget>("Button1"), Qt::Key_Return);
        QVERIFY(!m_form->isVisible());
    }

    // The form is never shown here, so reject and done must write nothing back; 30 is what a
    // default SettingsModel holds for the seconds.
    void aHiddenWindowAppliesNothing() {
        m_settings.MailServer = QStringLiteral("keep.example.org");
        m_form->reject();
        m_form->done(QDialog::Accepted);
        QCOMPARE(m_settings.MailServer, QStringLiteral("keep.example.org"));
        QCOMPARE(m_settings.WatchSeconds, 30);
        QVERIFY(m_indicator.isEmpty());
    }

    // An empty password is revealed at once; waiting 50 ms gives a delayed question box a chance
    // to appear.
    void revealingAnEmptyPasswordAsksNothing() {
        m_settings.MailPassword.clear();
        QVERIFY(Open());
        Get<QCheckBox>("cbShowPassword")->click();
        QCOMPARE(Get<QLineEdit>("edPassword")->echoMode(), QLineEdit::Normal);
        QTest::qWait(50);
        QVERIFY(!VisibleWindow<QInputDialog>());
        // Unticking masks again, with the "+" mask.
        Get<QCheckBox>("cbShowPassword")->click();
        SetText("edPassword", "abc");
        // The mask uses one plus sign per character: three typed characters show as three.
        QCOMPARE(Get<QLineEdit>("edPassword")->displayText(), QStringLiteral("+++"));
    }

    // Columns: the answer typed into the question box, whether it is accepted, whether the
    // password ends revealed, and whether the incorrect-password box follows. The comparison is
    // case-sensitive, and an accepted empty answer neither reveals nor complains.
    void revealAsksForThePassword_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("revealed");
        QTest::addColumn<bool>("incorrectBox");
        QTest::newRow("right answer") << QStringLiteral("secret") << true << true << false;
        QTest::newRow("wrong answer") << QStringLiteral("Secret") << true << false << true;
        QTest::newRow("cancelled") << QStringLiteral("secret") << false << false << false;
        QTest::newRow("empty answer") << QString() << true << false << false;
    }

    // Login is on so the password field is enabled. The click into the server field makes changes
    // pending first, which disables Test Email, so the test can follow when it comes back.
    void revealAsksForThePassword() {
        QFETCH(QString, answer);
        QFETCH(bool, ok);
        QFETCH(bool, revealed);
        QFETCH(bool, incorrectBox);
        m_settings.MailLogin = true;
        QVERIFY(Open());
        QTest::mouseClick(Get<QWidget>("edServer"), Qt::LeftButton);  // changes pending
        QVERIFY(!Get<QPushButton>("Button3")->isEnabled());
        auto* showPassword = Get<QCheckBox>("cbShowPassword");
        auto* password = Get<QLineEdit>("edPassword");
        showPassword->click();

        QTRY_VERIFY(VisibleWindow<QInputDialog>());
        auto* question = VisibleWindow<QInputDialog>();
        QVERIFY(Activate(question));  // as a window manager gives a new box the focus
        // Only coming back to the window enables "Test Email" again: not the box taking the
        // focus, nor anything before. (Once a box closes, Windows hands the focus back to its
        // owner at once; the offscreen platform waits for activateWindow(). So this is checked
        // while the box is up.)
        QVERIFY(!Get<QPushButton>("Button3")->isEnabled());
        // The question starts blank, and the password stays masked while it is asked.
        QCOMPARE(question->windowTitle(), QStringLiteral("Password..."));
        QCOMPARE(question->labelText(), QStringLiteral("Type Password"));
        QCOMPARE(question->textValue(), QString());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        question->setTextValue(answer);
        // Accepts or cancels the question as the row says.
        ok ? question->accept() : question->reject();

        if (incorrectBox) {
            QTRY_VERIFY(VisibleWindow<QMessageBox>());
            auto* box = VisibleWindow<QMessageBox>();
            QVERIFY(Activate(box));
            QCOMPARE(box->text(), QStringLiteral("Incorrect Password."));
            box->button(QMessageBox::Ok)->click();
        }
        // The box ends ticked and the field unmasked only for the right answer; the Show password
        // box is polled because the question and any error box end the reveal after the event loop
        // has run.
        QTRY_COMPARE(showPassword->isChecked(), revealed);
        QCOMPARE(password->echoMode(), revealed ? QLineEdit::Normal : QLineEdit::Password);
        QVERIFY(!VisibleWindow<QMessageBox>());
        // Coming back to the window from its own box enables "Test Email" again.
        QVERIFY(Activate(m_form));
        QVERIFY(Get<QPushButton>("Button3")->isEnabled());
        // Pending changes survive the question, so Apply stays enabled beside Test Email.
        QVERIFY(Get<QPushButton>("Button4")->isEnabled());
    }

    // Emitting the focus-window signals directly imitates leaving for another program and coming
    // back, which must not re-enable Test Email; a real activation after another window of this
    // program must.
    void onlyComingFromAnotherWindowOfTheProgramActivates() {
        QVERIFY(Open());
        QTest::mouseClick(Get<QWidget>("edServer"), Qt::LeftButton);
        QVERIFY(!Get<QPushButton>("Button3")->isEnabled());
        // The focus goes to another program and comes back to this window.
        Q_EMIT qGuiApp->focusWindowChanged(nullptr);
        Q_EMIT qGuiApp->focusWindowChanged(m_form->windowHandle());
        QVERIFY(!Get<QPushButton>("Button3")->isEnabled());

        // A plain top-level window of the same program, destroyed when the test returns.
        QWidget other;
        other.show();
        QVERIFY(Activate(&other));
        QVERIFY(Activate(m_form));
        QVERIFY(Get<QPushButton>("Button3")->isEnabled());
        QVERIFY(Get<QPushButton>("Button4")->isEnabled());
    }

    // Test Email posts one body stamped by FixedClock, with the \n\r separator, and shows a status
    // until the host calls back.
    void testEmailSendsTheBodyAndClearsTheStatusWhenDone() {
        QVERIFY(Open());
        auto* status = Get<QLabel>("Label13");
        QTest::mouseClick(Get<QWidget>("Button3"), Qt::LeftButton);
        QCOMPARE(status->text(), QStringLiteral("Sending email..."));
        // The status label must be wide enough for its whole text.
        QVERIFY(status->width() >= status->sizeHint().width());
        QCOMPARE(m_posted, QStringList{QStringLiteral(
                               "Mon 04 Mar 2024 - 14:07:09\n\rTest email from Tallycord.")});
        QVERIFY(m_done);
        QTest::qWait(50);
        QCOMPARE(status->text(), QStringLiteral("Sending email..."));  // still under way
        // Calling the stored completion imitates the send finishing, which clears the status.
        m_done();
        QCOMPARE(status->text(), QString());
    }

    // A send that throws is shown in the general error box, with a full stop added to the message,
    // while the status stays until the window is opened again.
    void testEmailErrorKeepsTheStatusUntilReopened() {
        m_postThrows = true;
        QVERIFY(Open());
        auto* status = Get<QLabel>("Label13");
        QTest::mouseClick(Get<QWidget>("Button3"), Qt::LeftButton);
        QCOMPARE(status->text(), QStringLiteral("Sending email..."));
        // The error box is already counted right after the click, before the test waits for it to
        // show.
        QCOMPARE(GeneralErrorBox::OpenCount(), 1);
        QTRY_VERIFY(VisibleWindow<QMessageBox>());
        auto* box = VisibleWindow<QMessageBox>();
        QCOMPARE(box->text(), QStringLiteral("'x' is not a valid integer value."));
        box->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(GeneralErrorBox::OpenCount(), 0);
        QCOMPARE(status->text(), QStringLiteral("Sending email..."));

        m_form->close();
        QVERIFY(Open());
        QCOMPARE(status->text(), QString());
    }

    // Columns: the stored format, what the combo box shows, what the user picks (empty picks
    // nothing) and what Apply stores. Loading matches case-insensitively and shows the lower-case
    // entry; an unknown format shows an empty box, and without a new pick the stored text is kept
    // as loaded.
    void webhookControlsLoadAndApplyTheSettings_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("stored");
        QTest::newRow("json to ntfy") << "json"
                                      << "json"
                                      << "ntfy"
                                      << "ntfy";
        QTest::newRow("ntfy to json") << "ntfy"
                                      << "ntfy"
                                      << "json"
                                      << "json";
        QTest::newRow("capitals kept") << "JSON"
                                       << "json"
                                       << ""
                                       << "JSON";
        QTest::newRow("unknown kept") << "slack"
                                      << ""
                                      << ""
                                      << "slack";
    }

    // Every webhook control loads its setting, the token is masked, and Apply writes each control
    // back, including an emptied token.
    void webhookControlsLoadAndApplyTheSettings() {
        QFETCH(QString, format);
        QFETCH(QString, shown);
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        m_settings.WebhookEnabled = true;
        m_settings.WebhookURL = QStringLiteral("https://ntfy.sh/plant-7");
        m_settings.WebhookFormat = format;
        m_settings.WebhookToken = QStringLiteral("tk_123");
        QVERIFY(Open());
        auto* enabled = Get<QCheckBox>("cbWebhook");
        auto* url = Get<QLineEdit>("edWebhookURL");
        auto* formatBox = Get<QComboBox>("cbWebhookFormat");
        auto* token = Get<QLineEdit>("edWebhookToken");
        QVERIFY(enabled->isChecked());
        QCOMPARE(url->text(), m_settings.WebhookURL);
        QCOMPARE(formatBox->currentText(), shown);
        QCOMPARE(token->text(), QStringLiteral("tk_123"));
        QCOMPARE(token->echoMode(), QLineEdit::Password);

        QTest::mouseClick(enabled, Qt::LeftButton);
        url->clear();
        QTest::keyClicks(url, QStringLiteral("http://10.0.0.2:8123/api/webhook/x"));
        // Test Webhook works on the stored settings, so it stays off while edits are pending and
        // comes back after Apply.
        QVERIFY(!Get<QPushButton>("btnTestWebhook")->isEnabled());  // waits for Apply
        QVERIFY(Get<QPushButton>("Button4")->isEnabled());
        if (!chosen.isEmpty()) {
            formatBox->setCurrentText(chosen);
        }
        token->clear();
        QTest::mouseClick(Get<QPushButton>("Button4"), Qt::LeftButton);
        QVERIFY(!m_settings.WebhookEnabled);
        QCOMPARE(m_settings.WebhookURL, QStringLiteral("http://10.0.0.2:8123/api/webhook/x"));
        QCOMPARE(m_settings.WebhookFormat, stored);
        QCOMPARE(m_settings.WebhookToken, QString());
        QVERIFY(Get<QPushButton>("btnTestWebhook")->isEnabled());
    }

    void testWebhookSendsTheTestBodyAndShowsTheOutcome_data() {
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("status");
        QTest::newRow("sent") << true << "Webhook sent.";
        QTest::newRow("failed") << false << "Webhook not sent; see the debug window.";
    }

    // Test Webhook posts only a webhook body, never a mail, and shows the outcome the host reports
    // through its callback.
    void testWebhookSendsTheTestBodyAndShowsTheOutcome() {
        QFETCH(bool, sent);
        QFETCH(QString, status);
        QVERIFY(Open());
        QTest::mouseClick(Get<QPushButton>("btnTestWebhook"), Qt::LeftButton);
        QCOMPARE(Get<QLabel>("Label13")->text(), QStringLiteral("Sending webhook..."));
        QCOMPARE(m_webhookPosted,
                 QStringList{
                     QStringLiteral("Mon 04 Mar 2024 - 14:07:09\n\rTest webhook from Tallycord.")});
        QVERIFY(m_posted.isEmpty());
        QVERIFY(m_webhookDone);
        m_webhookDone(sent);
        QCOMPARE(Get<QLabel>("Label13")->text(), status);
    }

    // Columns: the keys typed, the text the spin then shows and the value it reports. Letters and
    // blanks are dropped as they are typed, while a decimal, a number beyond 32 bits, a lone sign
    // or nothing are kept as text but read as 0.
    void spinFieldReadsItsText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        // The decimal row takes the separator from the system locale, not from the locale the form
        // is given.
        const QString point = QLocale::system().decimalPoint();
        QTest::newRow("negative") << "-42"
                                  << "-42" << -42;
        QTest::newRow("six digits") << "123456"
                                    << "123456" << 123456;
        QTest::newRow("plus sign") << "+7"
                                   << "+7" << 7;
        QTest::newRow("letters refused") << "12ab3"
                                         << "123" << 123;
        QTest::newRow("blank refused") << "4 2"
                                       << "42" << 42;
        QTest::newRow("decimal is not whole") << "1" + point + "5"
                                              << "1" + point + "5" << 0;
        QTest::newRow("beyond 32 bits") << "99999999999"
                                        << "99999999999" << 0;
        // 2147483647 is the largest 32-bit int and is read in full; 99999999999 exceeds it and
        // reads as 0.
        QTest::newRow("largest") << "2147483647"
                                 << "2147483647" << 2147483647;
        QTest::newRow("lone sign") << "-"
                                   << "-" << 0;
        QTest::newRow("empty") << ""
                               << "" << 0;
    }

    // The stored 5 is erased first so only the typed keys remain; Apply then stores whatever value
    // the text yields.
    void spinFieldReadsItsText() {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, value);
        m_settings.WatchPackets = 5;
        QVERIFY(Open());
        auto* spin = Get<TSpinEdit>("spPackets");
        spin->setFocus(Qt::TabFocusReason);
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Backspace);
        QTest::keyClicks(spin, typed);
        QCOMPARE(spin->text(), text);
        QCOMPARE(spin->value(), value);
        Get<QPushButton>("Button4")->click();
        QCOMPARE(m_settings.WatchPackets, value);
    }

    // The spin fields span the whole int range, step by one either way, show the top value in
    // full, and start repeating after 400 ms at one step per 100 ms when a button is held.
    void spinFieldHasNoBoundsAndStepsByOne() {
        QVERIFY(Open());
        auto* spin = Get<TSpinEdit>("spSeconds");
        QCOMPARE(spin->minimum(), std::numeric_limits<int>::min());
        QCOMPARE(spin->maximum(), std::numeric_limits<int>::max());
        spin->setValue(-5);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(spin->value(), -4);
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_Down);
        QCOMPARE(spin->value(), -6);
        spin->setValue(std::numeric_limits<int>::max());
        QCOMPARE(spin->text(), QStringLiteral("2147483647"));
        QCOMPARE(spin->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold), 400);
        QCOMPARE(spin->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate), 100);
    }

    // Erasing the seconds gives 0, and closing must store 0 and leave the timer with no pending
    // timeout, which the test expects as -1.
    void zeroSecondsStopsTheWatchdog() {
        m_timer->SetInterval(30000);
        m_timer->SetEnabled(true);
        QVERIFY(Open());
        auto* spin = Get<TSpinEdit>("spSeconds");
        spin->selectAll();
        QTest::keyClick(spin, Qt::Key_Backspace);
        m_form->close();
        QCOMPARE(m_settings.WatchSeconds, 0);
        QCOMPARE(m_timer->RemainingTime(), -1);
    }

    // The packet count label changes only through ShowPacketCount, even while the window is
    // hidden, and Apply leaves it alone. It can be found before opening because findChild does not
    // need the form shown.
    void packetCountIsWrittenOnlyFromOutside() {
        auto* count = Get<QLabel>("Panel3");
        QVERIFY(Open());
        QCOMPARE(count->text(), QString());
        m_form->ShowPacketCount(12);
        QCOMPARE(count->text(), QStringLiteral("12"));
        m_form->close();
        m_form->ShowPacketCount(13);
        QVERIFY(Open());
        QCOMPARE(count->text(), QStringLiteral("13"));
        Get<QPushButton>("Button4")->click();
        QCOMPARE(count->text(), QStringLiteral("13"));
    }

private:
    // Shows the main window only on the first call and waits up to 10 s for it to be exposed, then
    // opens the form 10 by 10 pixels from the main window and waits until the form is the active
    // window. Returns false if either wait runs out.
    bool Open() {
        if (!m_main->isVisible()) {
            m_main->show();
            if (!QTest::qWaitForWindowExposed(m_main.get(), 10000)) {
                return false;
            }
        }
        m_form->ShowModalAt(m_main->pos() + QPoint(10, 10));
        return Activate(m_form);
    }

    // qWaitForWindowActive() is already satisfied while the main window, the transient parent,
    // holds the focus; the window under test must be the active window itself.
    static bool Activate(QWidget* window) {
        window->activateWindow();
        // Polls for up to 10 s until the application's active window is exactly this one.
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 10000);
    }

    // Finds a control of type T by object name anywhere under the form. A missing name stops the
    // whole run through qFatal instead of failing one test, since every later line would
    // dereference the result.
    template <typename T>
    T* Get(const char* name) {
        auto* found = m_form->findChild<T*>(QString::fromLatin1(name));
        if (!found) {
            qFatal("no control %s", name);
        }
        return found;
    }

    // Reads or writes a line edit found through Get; SetText decodes its argument as UTF-8.
    QString Text(const char* name) { return Get<QLineEdit>(name)->text(); }
    void SetText(const char* name, const char* text) {
        Get<QLineEdit>(name)->setText(QString::fromUtf8(text));
    }

    // Each test's settings; the form edits this object, and the tests read it back after applying
    // or closing.
    SettingsModel m_settings;
    FixedClock m_clock;
    std::unique_ptr<WatchdogTimer> m_timer;
    std::unique_ptr<QWidget> m_main;
    TForm2* m_form = nullptr;
    // Every value passed to the indicator callback, in call order.
    QList<bool> m_indicator;
    QStringList m_posted;
    // Completion callback of the last mail post, kept so a test chooses when the send finishes.
    std::function<void()> m_done;
    QStringList m_webhookPosted;
    // Completion callback of the last webhook post, called with whether it was sent.
    std::function<void(bool)> m_webhookDone;
    // When set, the mail callback throws instead of recording the body.
    bool m_postThrows = false;
};

// Creates the application object and runs every private slot of TestForm2; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
