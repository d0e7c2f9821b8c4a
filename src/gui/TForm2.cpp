/*
 * Runs the watchdog window, which edits SettingsModel in place. The constructor connects every
 * editable control to spPacketsChange, which marks unapplied edits by disabling both tests and
 * enabling Apply. A show made by the program fills the controls through FormShow. Apply and done()
 * copy them back through ApplyControls, which also sets the host's Timer1 interval and the main
 * window's email indicator. Test sends go through WatchdogWindowHost, and their callbacks check a
 * QPointer, since they may finish after the window is gone. Tracking the application's focus
 * window re-enables the tests when this window is reached from another one.
 */
#include "gui/TForm2.h"

#include "alerts/TestWebhookRunner.h"
#include "base/ApplicationTitle.h"
#include "base/FormatDateTime.h"
#include "gui/GeneralErrorBox.h"
#include "gui/StyleHintProxy.h"
#include "ui_TForm2.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShowEvent>
#include <algorithm>

TForm2::TForm2(SettingsModel& settings, WatchdogWindowHost host, const Clock& clock,
               QWidget* parent, const QLocale& locale)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TForm2>()),
      m_settings(settings),
      m_host(std::move(host)),
      m_clock(clock),
      m_locale(locale) {
    m_ui->setupUi(this);
    // Replacing the flags keeps only the title, the system menu and the close button; the
    // fixed-size hint gives a non-resizable border on Windows.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The proxy makes the masked password show '+' for each character instead of the style's own
    // mask character.
    StyleHintProxy::Install(m_ui->edPassword, {{QStyle::SH_LineEdit_PasswordCharacter, '+'}});
    // Runs after setupUi, so every caption already has its final text and font when it is
    // measured.
    FitCaptionWidths();

    connect(m_ui->spPackets, &TSpinEdit::Change, this, &TForm2::spPacketsChange);
    connect(m_ui->spSeconds, &TSpinEdit::Change, this, &TForm2::spPacketsChange);
    connect(m_ui->spRemind, &TSpinEdit::Change, this, &TForm2::spPacketsChange);
    connect(m_ui->edSubject, &QLineEdit::textChanged, this, &TForm2::spPacketsChange);
    for (QCheckBox* box : {m_ui->cbRestartCom, m_ui->cbEmail, m_ui->cbUseSSL, m_ui->cbStartTLS,
                           m_ui->cbLogin, m_ui->cbRecovery}) {
        connect(box, &QCheckBox::toggled, this, &TForm2::spPacketsChange);
    }
    // TLS from the first byte and TLS after STARTTLS exclude each other.
    connect(m_ui->cbUseSSL, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            // Unchecking the other box runs that box's handler with off, which does nothing, so
            // the pair cannot bounce between each other.
            m_ui->cbStartTLS->setChecked(false);
        }
    });
    connect(m_ui->cbStartTLS, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            m_ui->cbUseSSL->setChecked(false);
        }
    });
    // Only a mouse click into these boxes counts as a change; typing into them does not.
    for (QLineEdit* edit : {m_ui->edServer, m_ui->edMailPort, m_ui->edUsername, m_ui->edPassword,
                            m_ui->edTo, m_ui->edFrom}) {
        edit->installEventFilter(this);
    }
    connect(m_ui->cbShowPassword, &QCheckBox::toggled, this, &TForm2::cbShowPasswordClick);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(m_ui->Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(m_ui->btnTestWebhook, &QPushButton::clicked, this, &TForm2::btnTestWebhookClick);
    connect(m_ui->cbWebhook, &QCheckBox::toggled, this, &TForm2::spPacketsChange);
    connect(m_ui->cbWebhookFormat, &QComboBox::currentIndexChanged, this, &TForm2::spPacketsChange);
    // textEdited fires only for the user's own edits, so ShowWebhookSettings and TokenFilled
    // filling these boxes do not mark the window changed.
    for (QLineEdit* edit : {m_ui->edWebhookURL, m_ui->edWebhookToken}) {
        connect(edit, &QLineEdit::textEdited, this, &TForm2::spPacketsChange);
    }

    // Seeded with the focus window at creation, so the first change has something to compare with;
    // the QPointer turns null if that window is destroyed.
    m_lastFocusWindow = QGuiApplication::focusWindow();
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &TForm2::FocusWindowChanged);
}

TForm2::~TForm2() = default;

void TForm2::ShowModalAt(const QPoint& frameTopLeft) {
    // For a top-level widget move() places the frame, not the client area.
    move(frameTopLeft);
    open();
}

void TForm2::ShowPacketCount(int32_t count) {
    m_ui->Panel3->setText(QString::number(count));
}

void TForm2::ShowCredentialStatus(const QString& text) {
    m_ui->lbCredentials->setText(text);
    m_ui->lbCredentials->setToolTip(text);
}

void TForm2::PasswordFilled(const QString& previous) {
    // Example: if the box held "" when the store was asked and still holds "", it takes the stored
    // password; text typed in the meantime is kept.
    if (m_ui->edPassword->text() == previous) {
        m_ui->edPassword->setText(m_settings.MailPassword);
    }
}

void TForm2::TokenFilled(const QString& previous) {
    if (m_ui->edWebhookToken->text() == previous) {
        m_ui->edWebhookToken->setText(m_settings.WebhookToken);
    }
}

void TForm2::done(int result) {
    // A window that is not showing holds no edits of its own; applying it would overwrite
    // the settings with whatever its controls last held.
    if (isVisible()) {
        FormClose();
    }
    QDialog::done(result);
}

void TForm2::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, for instance on restore; refilling then would
    // throw away edits not yet applied.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    // The window has no default button: Enter presses only a button that has the focus.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
        button->click();
    }
    // Accepting stops QDialog's own Enter handling, which would press a default button.
    event->accept();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left-button release inside an enabled box counts; a drag released outside it does
        // not, and neither do clicks on disabled login fields.
        const auto* edit = qobject_cast<QWidget*>(watched);
        if (edit && edit->isEnabled() && mouse->button() == Qt::LeftButton &&
            edit->rect().contains(mouse->position().toPoint())) {
            spPacketsChange();
        }
    }
    // The filter never consumes the event, so the box still handles the click itself.
    return QDialog::eventFilter(watched, event);
}

void TForm2::FormShow() {
    // Clears whatever status the last opening left.
    SetStatus(QString());
    m_ui->spPackets->setValue(m_settings.WatchPackets);
    m_ui->spSeconds->setValue(m_settings.WatchSeconds);
    m_ui->cbRestartCom->setChecked(m_settings.RetryPort);
    m_ui->cbEmail->setChecked(m_settings.SendMail);
    m_ui->edServer->setText(m_settings.MailServer);
    m_ui->edMailPort->setText(m_settings.MailPort);
    m_ui->edUsername->setText(m_settings.MailUsername);
    m_ui->edPassword->setText(m_settings.MailPassword);
    // STARTTLS first: a file that turns both on gets TLS from the first byte, as a send would.
    m_ui->cbStartTLS->setChecked(m_settings.MailStartTLS);
    m_ui->cbUseSSL->setChecked(m_settings.MailUseSSL);
    m_ui->cbLogin->setChecked(m_settings.MailLogin);
    m_ui->cbShowPassword->setChecked(m_settings.MailShowPass);
    m_ui->edTo->setText(m_settings.MailTo);
    m_ui->edFrom->setText(m_settings.MailFrom);
    m_ui->edSubject->setText(m_settings.MailSubject);
    m_ui->cbRecovery->setChecked(m_settings.MailRecovery);
    m_ui->spRemind->setValue(m_settings.MailRemindMinutes);
    ShowWebhookSettings();
    // Comes after every setter above, since each may fire spPacketsChange and would leave Apply
    // enabled; the tests it disabled come back through FormActivate when the window takes focus.
    m_ui->Button4->setEnabled(false);
    // Follows the saved setting rather than the checkbox, because cbShowPasswordClick ignores
    // changes while the window is not active.
    SetPasswordMasked(!m_settings.MailShowPass);
    EnableLoginFields();
}

void TForm2::FormActivate() {
    // Runs on each arrival from another window, and enables both tests even if edits have not been
    // applied.
    m_ui->Button3->setEnabled(true);
    m_ui->btnTestWebhook->setEnabled(true);
}

void TForm2::FormClose() {
    ApplyControls();
}

void TForm2::spPacketsChange() {
    // The test email goes out with the applied settings, so it waits for "Apply Changes".
    m_ui->Button3->setEnabled(false);
    m_ui->btnTestWebhook->setEnabled(false);
    m_ui->Button4->setEnabled(true);
    // Re-evaluated on every change, so toggling cbLogin, cbUseSSL or cbStartTLS updates the fields
    // and the warning at once.
    EnableLoginFields();
}

void TForm2::Button1Click() {
    // close() ends in done(), which applies the controls.
    close();
}

void TForm2::Button2Click() {
    // Submission with STARTTLS has a port of its own.
    if (m_ui->cbStartTLS->isChecked()) {
        m_ui->edMailPort->setText(QStringLiteral("587"));
        return;
    }
    // Without STARTTLS, 465 serves TLS from the first byte and 25 serves plain SMTP.
    m_ui->edMailPort->setText(m_ui->cbUseSSL->isChecked() ? QStringLiteral("465")
                                                          : QStringLiteral("25"));
}

void TForm2::Button3Click() {
    SetStatus(QStringLiteral("Sending email..."));
    const QString body =
        FormatDateTime(u"DDD DD MMM YYYY - HH:mm:ss", m_clock.LocalNow(), m_locale) +
        QStringLiteral("\n\r") + QStringLiteral("Test email from Tallycord.");
    // The QPointer lets a late callback find out whether the window still exists.
    const QPointer<TForm2> self(this);
    // An error thrown before the send starts leaves the status text standing.
    Guarded([&] {
        // The callback carries no result, so the status only clears when the host calls it.
        m_host.PostEmail(body, [self] {
            if (self) {
                self->SetStatus(QString());
            }
        });
    });
}

void TForm2::Button4Click() {
    // After applying, the settings match the controls, so the tests may send again.
    ApplyControls();
    m_ui->Button4->setEnabled(false);
    m_ui->Button3->setEnabled(true);
    m_ui->btnTestWebhook->setEnabled(true);
}

void TForm2::btnTestWebhookClick() {
    SetStatus(QStringLiteral("Sending webhook..."));
    const QPointer<TForm2> self(this);
    m_host.PostWebhook(TestWebhookRunner::TestBody(m_clock, m_locale), [self](bool sent) {
        if (self) {
            self->SetStatus(sent ? QStringLiteral("Webhook sent.")
                                 : QStringLiteral("Webhook not sent; see the debug window."));
        }
    });
}

void TForm2::cbShowPasswordClick() {
    // Filling the controls while the window opens sets the box without asking anything.
    if (!isActiveWindow()) {
        return;
    }
    // Turning the box off always masks the password without asking.
    if (!m_ui->cbShowPassword->isChecked()) {
        SetPasswordMasked(true);
        return;
    }
    // An empty password reveals nothing, so it is shown without asking.
    if (m_ui->edPassword->text().isEmpty()) {
        SetPasswordMasked(false);
        return;
    }
    // Otherwise the password is shown only once the user types it again.
    AskPassword();
}

void TForm2::ApplyControls() {
    m_settings.WatchPackets = m_ui->spPackets->value();
    m_settings.WatchSeconds = m_ui->spSeconds->value();
    // The running watchdog takes the new period at once, not only after a restart.
    m_host.Timer1.SetInterval(WatchdogTimer::IntervalForSeconds(m_settings.WatchSeconds));
    m_settings.RetryPort = m_ui->cbRestartCom->isChecked();
    m_settings.SendMail = m_ui->cbEmail->isChecked();
    m_settings.MailServer = m_ui->edServer->text();
    m_settings.MailPort = m_ui->edMailPort->text();
    m_settings.MailUsername = m_ui->edUsername->text();
    m_settings.MailPassword = m_ui->edPassword->text();
    // Both flags are stored as they are; the two toggled handlers keep at most one of them
    // checked.
    m_settings.MailUseSSL = m_ui->cbUseSSL->isChecked();
    m_settings.MailStartTLS = m_ui->cbStartTLS->isChecked();
    m_settings.MailLogin = m_ui->cbLogin->isChecked();
    m_settings.MailShowPass = m_ui->cbShowPassword->isChecked();
    m_settings.MailTo = m_ui->edTo->text();
    m_settings.MailFrom = m_ui->edFrom->text();
    m_settings.MailSubject = m_ui->edSubject->text();
    m_settings.MailRecovery = m_ui->cbRecovery->isChecked();
    m_settings.MailRemindMinutes = m_ui->spRemind->value();
    ApplyWebhookControls();
    // The main window's indicator follows the email box as soon as the settings are applied.
    m_host.ShowEmailIndicator(m_ui->cbEmail->isChecked());
}

void TForm2::ShowWebhookSettings() {
    m_ui->cbWebhook->setChecked(m_settings.WebhookEnabled);
    m_ui->edWebhookURL->setText(m_settings.WebhookURL);
    // A format the box does not know stays as the file has it until another is chosen.
    m_ui->cbWebhookFormat->setCurrentIndex(
        m_ui->cbWebhookFormat->findText(m_settings.WebhookFormat, Qt::MatchFixedString));
    m_ui->edWebhookToken->setText(m_settings.WebhookToken);
}

void TForm2::ApplyWebhookControls() {
    m_settings.WebhookEnabled = m_ui->cbWebhook->isChecked();
    m_settings.WebhookURL = m_ui->edWebhookURL->text();
    const QString format = m_ui->cbWebhookFormat->currentText();
    // An index of -1 means the file's format was not in the list, so it stays. A setting that
    // differs from the chosen item only in letter case compares equal, so the file's spelling is
    // kept.
    if (m_ui->cbWebhookFormat->currentIndex() >= 0 &&
        format.compare(m_settings.WebhookFormat, Qt::CaseInsensitive) != 0) {
        m_settings.WebhookFormat = format;
    }
    m_settings.WebhookToken = m_ui->edWebhookToken->text();
}

void TForm2::EnableLoginFields() {
    const bool login = m_ui->cbLogin->isChecked();
    for (QWidget* field :
         {static_cast<QWidget*>(m_ui->Label5), static_cast<QWidget*>(m_ui->Label7),
          static_cast<QWidget*>(m_ui->edUsername), static_cast<QWidget*>(m_ui->edPassword)}) {
        field->setEnabled(login);
    }
    const bool encrypted = m_ui->cbUseSSL->isChecked() || m_ui->cbStartTLS->isChecked();
    // The label shows only when logging in over a connection with neither TLS option.
    m_ui->lbPlainLogin->setVisible(login && !encrypted);
}

void TForm2::SetPasswordMasked(bool masked) {
    m_ui->edPassword->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void TForm2::SetStatus(const QString& text) {
    m_ui->Label13->setText(text);
    // Growing and never shrinking: after a long status, a shorter one keeps the wider label.
    GrowTo(m_ui->Label13, m_ui->Label13->sizeHint().width());
}

void TForm2::AskPassword() {
    auto* box = new QInputDialog(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Password..."));
    box->setLabelText(QStringLiteral("Type Password"));
    box->setTextValue(QString());
    connect(box, &QDialog::finished, this, [this, box](int result) {
        // Cancelling counts as an empty answer.
        CheckPasswordAnswer(result == QDialog::Accepted ? box->textValue() : QString());
    });
    // open() returns at once; the answer arrives through finished.
    box->open();
}

void TForm2::CheckPasswordAnswer(const QString& answer) {
    // Compared with the text in the box, not with the saved setting. Example: the box holds "abc"
    // and the user types "abc", so the password is shown.
    if (answer == m_ui->edPassword->text()) {
        SetPasswordMasked(false);
        return;
    }
    if (answer.isEmpty()) {
        // Covers a cancel as well, which answers with empty text; the box is turned off without a
        // message.
        TurnShowPasswordOff();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::NoIcon,
                                ApplicationTitle(QCoreApplication::applicationFilePath()),
                                QStringLiteral("Incorrect Password."), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The checkbox goes off only once the message is dismissed.
    connect(box, &QDialog::finished, this, &TForm2::TurnShowPasswordOff);
    box->open();
}

void TForm2::TurnShowPasswordOff() {
    SetPasswordMasked(true);
    // Unchecking runs cbShowPasswordClick again, which only masks once more if the window is
    // active.
    m_ui->cbShowPassword->setChecked(false);
}

void TForm2::FocusWindowChanged(QWindow* window) {
    // Focus lost to another program, or held by a menu: not a change between our windows.
    if (!window || window->type() == Qt::Popup || window->type() == Qt::ToolTip) {
        return;
    }
    // Popups and null windows return early above, without updating the last window. So closing a
    // menu, or coming back from another program, does not count as an arrival; going from the main
    // window to this one does.
    const bool fromAnotherWindow = window != m_lastFocusWindow;
    m_lastFocusWindow = window;
    if (fromAnotherWindow && window == windowHandle()) {
        FormActivate();
    }
}

void TForm2::FitCaptionWidths() {
    // Captions grow to their text, as the font on this machine may run wider than the one the
    // layout was drawn with; they never shrink below their place.
    for (QLabel* label : findChildren<QLabel*>()) {
        // Framed labels keep their designed size.
        if (label->frameShape() != QFrame::NoFrame) {
            continue;
        }
        const int needed =
            label->wordWrap() ? label->minimumSizeHint().width() : label->sizeHint().width();
        GrowTo(label, needed);
    }
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        GrowTo(box, box->sizeHint().width());
    }
}

void TForm2::GrowTo(QWidget* control, int width) {
    control->resize(std::max(control->width(), width), control->height());
}
