#include "gui/TForm1.h"

#include "app/CommandLine.h"
#include "app/MqttSettingsEditor.h"
#include "base/ApplicationTitle.h"
#include "gui/ApplicationPictures.h"
#include "gui/CaptionWidths.h"
#include "gui/DebugWindowText.h"
#include "gui/GeneralErrorBox.h"
#include "gui/MqttDialog.h"
#include "gui/SaveFailureBox.h"
#include "gui/TComSetupFrm.h"
#include "gui/TForm2.h"
#include "settings/IniFile.h"
#include "ui_TForm1.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenuBar>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

const QString kWriteFileCaptionWithWindow =
    QStringLiteral("Write formatted data to file && window");
const QString kWriteFileCaption = QStringLiteral("Write formatted data to file");

// A radio button of the mode group can be switched off by the program too, so that a
// settings file that stores both as off leaves neither on.
void SetRadioButton(QRadioButton& button, bool on) {
    if (on) {
        button.setChecked(true);
        return;
    }
    button.setAutoExclusive(false);
    button.setChecked(false);
    button.setAutoExclusive(true);
}

TLedKind LampFor(ConnectionState state) {
    switch (state) {
        case ConnectionState::Opened:
        case ConnectionState::Waiting:
            return lkYellowLight;
        case ConnectionState::Traffic:
            return lkGreenLight;
        case ConnectionState::Disconnected:
        case ConnectionState::Failed:
            break;
    }
    return lkRedLight;
}

QString Title() {
    return ApplicationTitle(QCoreApplication::applicationFilePath());
}

}  // namespace

TForm1::TForm1(SettingsModel& settings, const Clock& clock, const SettingsLocation& location,
               QWidget* parent)
    : QMainWindow(parent),
      m_ui(std::make_unique<Ui::TForm1>()),
      m_settings(settings),
      m_autostart(QCoreApplication::applicationFilePath(), location.NamedSettingsFile()) {
    m_ui->setupUi(this);
    setFixedSize(639, kFormHeight + MenuBarHeight(639));
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPixelSize(13);
    m_ui->memo->setFont(memoFont);
    FitCaptionWidths(this);
    m_ui->Image3->setPixmap(EmailIndicatorPicture());
    m_ui->Image3->installEventFilter(this);

    m_logic = std::make_unique<TallycordCore>(settings, *this, *this, *this, clock, location);
    m_mqttEditor = std::make_unique<MqttSettingsEditor>(settings, location.IniPath(), clock,
                                                        [this] { m_logic->Mqtt().Restart(); });
    connect(&m_logic->Mqtt(), &MqttPublisher::stateChanged, this, &TForm1::ShowMqttState);
    ShowMqttState(m_logic->Mqtt().StateText());
    AddOutputFileWarning();
    m_ui->ComLed1->setComPort(&m_logic->ComPort());
    connect(&m_logic->Closing(), &ClosingSave::finished, this, &TForm1::SettingsSaved);
    m_packetCountTimer.setSingleShot(true);
    connect(&m_packetCountTimer, &QTimer::timeout, this, &TForm1::FlushPacketCount);

    m_ui->cbStartWithSystem->setChecked(m_autostart.Exists());
    ConnectHandlers();
    AddMenuTitleShortcuts();
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::SetWatchdogWindow(TForm2* form2) {
    m_form2 = form2;
    if (form2 == nullptr) {
        return;
    }
    for (CredentialStore* store : {&m_logic->Credentials(), &m_logic->WebhookCredentials()}) {
        connect(store, &CredentialStore::statusChanged, form2, [this] { ShowCredentialStatus(); });
    }
    connect(&m_logic->Credentials(), &CredentialStore::secretFilled, form2,
            &TForm2::PasswordFilled);
    connect(&m_logic->WebhookCredentials(), &CredentialStore::secretFilled, form2,
            &TForm2::TokenFilled);
    ShowCredentialStatus();
}

void TForm1::ShowCredentialStatus() {
    if (!m_form2) {
        return;
    }
    QStringList texts;
    for (const CredentialStore* store : {&m_logic->Credentials(), &m_logic->WebhookCredentials()}) {
        if (const QString text = store->StatusText(); !text.isEmpty()) {
            texts.append(text);
        }
    }
    m_form2->ShowCredentialStatus(texts.join(u'\n'));
}

WatchdogWindowHost TForm1::WatchdogHost() {
    return WatchdogWindowHost{m_logic->Timer1(),
                              [this](bool visible) { ShowEmailIndicator(visible); },
                              [this](const QString& body, std::function<void()> done) {
                                  m_logic->PostEmail(body, std::move(done));
                              },
                              [this](const QString& body, std::function<void(bool)> done) {
                                  m_logic->PostWebhook(WebhookEvent::Test, body, std::move(done));
                              }};
}

void TForm1::ConnectHandlers() {
    const auto on = [this](auto* sender, auto signal, auto handler) {
        connect(sender, signal, this,
                [this, handler](auto&&...) { Guarded([&] { (this->*handler)(); }); });
    };
    on(m_ui->btnStart, &QPushButton::clicked, &TForm1::btnStartClick);
    on(m_ui->Button1, &QPushButton::clicked, &TForm1::Button1Click);
    on(m_ui->SaveAs1, &QAction::triggered, &TForm1::Button1Click);
    on(m_ui->Button2, &QPushButton::clicked, &TForm1::Button2Click);
    on(m_ui->Button3, &QPushButton::clicked, &TForm1::Button3Click);
    on(m_ui->Button4, &QPushButton::clicked, &TForm1::Button4Click);
    on(m_ui->btnMqtt, &QPushButton::clicked, &TForm1::btnMqttClick);
    on(m_ui->About1, &QAction::triggered, &TForm1::About1Click);
    on(m_ui->Cleardebugwindow1, &QAction::triggered, &TForm1::Cleardebugwindow1Click);
    on(m_ui->Cleardebugwindow2, &QAction::triggered, &TForm1::Cleardebugwindow1Click);
    on(m_ui->cbDebug, &QCheckBox::toggled, &TForm1::cbDebugClick);
    on(m_ui->cbMinimize, &QCheckBox::toggled, &TForm1::cbMinimizeClick);
    on(m_ui->cbStartWithSystem, &QCheckBox::clicked, &TForm1::cbStartWithSystemClick);
    connect(m_ui->Exit1, &QAction::triggered, this, &QWidget::close);
    // A radio button raises its click when it is turned on, by the user or by the program.
    connect(m_ui->cbRaw, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            Guarded([this] { cbRawClick(); });
        }
    });
    connect(m_ui->cbWriteFile, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) {
            Guarded([this] { cbWriteFileClick(); });
        }
    });
    // edStartChange: either flag box.
    for (QLineEdit* flagBox : {m_ui->edStart, m_ui->edEnd}) {
        connect(flagBox, &QLineEdit::textChanged, this,
                [this] { Guarded([this] { edStartChange(); }); });
    }
    connect(m_ui->memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        auto* popupMenu2 = new QMenu(this);
        popupMenu2->setAttribute(Qt::WA_DeleteOnClose);
        popupMenu2->addAction(m_ui->Cleardebugwindow1);
        popupMenu2->popup(m_ui->memo->viewport()->mapToGlobal(pos));
    });
    m_trayIcon.SetPortName([this] { return m_logic->ComPort().Port(); });
    m_trayIcon.RestoreClick = [this] { Guarded([this] { RestoreClick(); }); };
    m_trayIcon.CloseTallycordClick = [this] { Guarded([this] { CloseTallycordClick(); }); };
}

// The height the window's layout gives the menu bar at that width: where the system's menu font
// makes it wrap or grow, its size hint alone would take the difference from the client area.
int TForm1::MenuBarHeight(int windowWidth) const {
    const QMenuBar* bar = menuBar();
    return std::max(bar->heightForWidth(windowWidth), bar->minimumSizeHint().height());
}

// Below the form's own controls; the window grows to show it and shrinks again when it goes.
void TForm1::AddOutputFileWarning() {
    m_outputFileWarning = new OutputFileWarningBar(m_ui->centralwidget);
    m_outputFileWarning->setGeometry(8, kFormHeight - 2, width() - 16,
                                     OutputFileWarningBar::kHeight);
    connect(m_outputFileWarning, &OutputFileWarningBar::shownChanged, this, [this](bool shown) {
        setFixedSize(width(), kFormHeight + (shown ? OutputFileWarningBar::kHeight + 4 : 0) +
                                  MenuBarHeight(width()));
    });
    connect(m_outputFileWarning, &OutputFileWarningBar::remedyClicked, this,
            [this] { Guarded([this] { m_logic->CreateOutputFile(); }); });
    m_logic->SetOutputFileWarningView(m_outputFileWarning);
}

// The menu titles open with Ctrl and their letter.
void TForm1::AddMenuTitleShortcuts() {
    const std::pair<const char*, QMenu*> titles[] = {
        {"Ctrl+F", m_ui->File1}, {"Ctrl+E", m_ui->Edit1}, {"Ctrl+H", m_ui->Help1}};
    for (const auto& [keys, menu] : titles) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        connect(shortcut, &QShortcut::activated, this, [this, menu = menu] {
            const QRect title = menuBar()->actionGeometry(menu->menuAction());
            menu->popup(menuBar()->mapToGlobal(title.bottomLeft()));
        });
    }
}

void TForm1::ShowAtStart() {
    if (m_settingsUnreadable) {
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    if (!(windowState() & Qt::WindowMinimized)) {
        show();
        return;
    }
    if (m_trayIcon.MinimizesToTray()) {
        m_trayIcon.SetIconVisible(true);
        return;
    }
    showMinimized();
}

// --- Commands ----------------------------------------------------------------------------

// The creation steps; they run once per process.
void TForm1::FormCreate() {
    try {
        if (!m_logic->LoadSettings()) {
            return;
        }
    } catch (const EIniFileReadError& error) {
        RefuseUnreadableSettings(error.Message());
        return;
    }
    m_trayIcon.SetMinimizeToTray(Minimize());
    if (StartMinimized()) {
        setWindowState(windowState() | Qt::WindowMinimized);
    }
    UpdateModeControls();
    ShowEmailIndicator(m_settings.SendMail);
    ShowEmailStatus(QString());
    if (Auto()) {
        btnStartClick();
    }
}

void TForm1::btnStartClick() {
    m_logic->ToggleConnection();
    m_trayIcon.ConnectionToggled();
}

void TForm1::edStartChange() {
    m_logic->ApplyFlags();
}

void TForm1::Button1Click() {
    const QString path = m_ui->edFile->text();
    auto* dialog = new QFileDialog(this, QString(), QFileInfo(path).path(),
                                   QStringLiteral("Text Documents (*.txt);;All Files (*.*)"));
    dialog->setObjectName(QStringLiteral("SaveDialog1"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->selectFile(path);
    dialog->setSizeGripEnabled(true);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { m_ui->edFile->setText(QDir::toNativeSeparators(file)); });
    dialog->open();
}

void TForm1::Button2Click() {
    ShowPortSetup(m_logic->ComPort(), this);
}

void TForm1::Button3Click() {
    if (m_form2) {
        ShowCredentialStatus();  // the login or the password may have changed since
        m_form2->ShowModalAt(frameGeometry().topLeft() + QPoint(10, 10));
    }
}

void TForm1::Button4Click() {
    auto* box = new QInputDialog(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Set Date/Time Format"));
    box->setLabelText(QStringLiteral("Format (plus optional separator):"));
    box->setTextValue(m_settings.DateTimeFormat);
    connect(box, &QInputDialog::textValueSelected, this,
            [this](const QString& format) { m_settings.DateTimeFormat = format; });
    box->open();
}

void TForm1::btnMqttClick() {
    auto* dialog = new MqttDialog(*m_mqttEditor, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const CredentialStore& credentials = m_logic->MqttCredentials();
    const auto showStatus = [dialog, &credentials] {
        dialog->ShowCredentialStatus(credentials.StatusText());
    };
    connect(&credentials, &CredentialStore::statusChanged, dialog, showStatus);
    showStatus();
    dialog->ShowModal();
}

void TForm1::About1Click() {
    ShowMessage(
        QStringLiteral("Tallycord writes incoming serial packets to a text file.\n"
                       "Version 2.0, made by the Tallycord developers."));
}

void TForm1::Cleardebugwindow1Click() {
    m_logic->DebugWindow().Clear();
}

// The mode cannot change while the port is open (the framer is linked or not at connect), so
// ticking the box then leaves raw mode's button disabled.
void TForm1::cbDebugClick() {
    m_ui->cbWriteFile->setText(m_ui->cbDebug->isChecked() ? kWriteFileCaptionWithWindow
                                                          : kWriteFileCaption);
    m_ui->cbRaw->setEnabled(m_ui->cbDebug->isChecked() && !m_logic->ComPort().Connected());
}

void TForm1::cbRawClick() {
    m_ui->cbTime->setEnabled(false);
}

void TForm1::cbWriteFileClick() {
    m_ui->cbTime->setEnabled(true);
}

void TForm1::cbMinimizeClick() {
    m_trayIcon.SetMinimizeToTray(m_ui->cbMinimize->isChecked());
}

// The entry is the only record, so the box shows what is there afterwards, also when the
// change failed.
void TForm1::cbStartWithSystemClick() {
    const auto showEntry =
        qScopeGuard([this] { m_ui->cbStartWithSystem->setChecked(m_autostart.Exists()); });
    if (m_ui->cbStartWithSystem->isChecked()) {
        m_autostart.Write();
    } else {
        m_autostart.Remove();
    }
}

void TForm1::Image1Click() {
    ShowEmailIndicator(m_settings.SendMail);
}

// --- Tray --------------------------------------------------------------------------------

void TForm1::RestoreClick() {
    showNormal();
    raise();
    activateWindow();
    m_trayIcon.SetIconVisible(false);
}

void TForm1::CloseTallycordClick() {
    m_lastMessage = nullptr;
    btnStartClick();
    // A box from the command (the port could not be opened) must be read before the program
    // ends; the boxes do not block, so the close waits for its dismissal.
    if (m_lastMessage) {
        connect(m_lastMessage, &QDialog::finished, this, &QWidget::close);
        return;
    }
    close();
}

void TForm1::GoToTray() {
    if (!isMinimized() || !m_trayIcon.MinimizesToTray()) {
        return;
    }
    hide();
    m_trayIcon.SetIconVisible(true);
}

void TForm1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Hiding from inside the state change confuses some window managers; do it next turn.
        QTimer::singleShot(0, this, &TForm1::GoToTray);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->Image3 && event->type() == QEvent::MouseButtonPress) {
        Guarded([this] { Image1Click(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Close -------------------------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_readyToClose) {
        event->accept();
        QueueExit();
        return;
    }
    event->ignore();
    FormClose(event);
}

void TForm1::QueueExit() {
    const int status = m_exitStatus;
    QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
}

void TForm1::CloseBySystem() {
    m_closedBySystem = true;
    if (m_settingsUnreadable) {
        QueueExit();  // a window never shown has nothing to close and nothing to save
        return;
    }
    // A save that runs already ends the program the system's way.
    if (!m_logic->Closing().IsRunning()) {
        close();
    }
}

// Saves every setting: the password first, so that the settings file knows whether the store
// keeps it, then the file, the port's keys first. The watchdog window applies its edits
// whenever it closes, so it closes first, and what it shows is saved.
void TForm1::FormClose(QCloseEvent*) {
    if (m_form2 && m_form2->isVisible()) {
        m_form2->done(QDialog::Rejected);
    }
    m_logic->Closing().Start(m_closedBySystem ? kSystemCloseStoreWait : kUserCloseStoreWait);
}

// A user whose settings cannot be written sees why and keeps the window, or leaves without
// saving; the system, which cannot answer a box, gets the reason on standard error and the
// status 1, and the program ends all the same.
void TForm1::SettingsSaved(const QString& failure, const QString& reason) {
    if (failure.isEmpty()) {
        EndProgram(0);
        return;
    }
    if (m_closedBySystem) {
        const QString line = reason.isEmpty() ? failure : failure + QStringLiteral(": ") + reason;
        std::fprintf(stderr, "%s: %s\n", qPrintable(Title()), qPrintable(line));
        std::fflush(stderr);
        EndProgram(1);
        return;
    }
    SaveFailureBox::Show(failure, this, [this] { EndProgram(0); });
}

// The defaults are not what the user keeps in that file, and a save at the close would put them
// in its place: the user reads why in the box, and the program ends with the status of a run
// that cannot start, writing nothing. Standard error says it too, for whoever finds the
// program gone from a session nobody watched.
void TForm1::RefuseUnreadableSettings(const QString& message) {
    m_settingsUnreadable = true;
    m_readyToClose = true;
    m_exitStatus = CommandLine::kUsageError;
    std::fprintf(stderr, "%s: %s\n", qPrintable(Title()), qPrintable(message));
    std::fflush(stderr);
    GeneralErrorBox::Show(message, this, [this] { QueueExit(); });
}

void TForm1::EndProgram(int status) {
    m_exitStatus = status;
    m_readyToClose = true;
    close();
}

// --- MainWindowOptions -------------------------------------------------------------------

bool TForm1::Debug() const {
    return m_ui->cbDebug->isChecked();
}
void TForm1::SetDebug(bool on) {
    m_ui->cbDebug->setChecked(on);
}
bool TForm1::Raw() const {
    return m_ui->cbRaw->isChecked();
}
void TForm1::SetRaw(bool on) {
    SetRadioButton(*m_ui->cbRaw, on);
}
QString TForm1::DataFile() const {
    return m_ui->edFile->text();
}
void TForm1::SetDataFile(const QString& path) {
    m_ui->edFile->setText(path);
}
QString TForm1::Start() const {
    return m_ui->edStart->text();
}
void TForm1::SetStart(const QString& flag) {
    m_ui->edStart->setText(flag);
}
QString TForm1::End() const {
    return m_ui->edEnd->text();
}
void TForm1::SetEnd(const QString& flag) {
    m_ui->edEnd->setText(flag);
}
bool TForm1::StartMinimized() const {
    return m_ui->cbStartMinimized->isChecked();
}
void TForm1::SetStartMinimized(bool on) {
    m_ui->cbStartMinimized->setChecked(on);
}
bool TForm1::Minimize() const {
    return m_ui->cbMinimize->isChecked();
}
void TForm1::SetMinimize(bool on) {
    m_ui->cbMinimize->setChecked(on);
}
bool TForm1::Auto() const {
    return m_ui->cbAutoStart->isChecked();
}
void TForm1::SetAuto(bool on) {
    m_ui->cbAutoStart->setChecked(on);
}
bool TForm1::Time() const {
    return m_ui->cbTime->isChecked();
}
void TForm1::SetTime(bool on) {
    m_ui->cbTime->setChecked(on);
}
bool TForm1::WriteFile() const {
    return m_ui->cbWriteFile->isChecked();
}
void TForm1::SetWriteFile(bool on) {
    SetRadioButton(*m_ui->cbWriteFile, on);
}
bool TForm1::OverWrite() const {
    return m_ui->cbOverWrite->isChecked();
}
void TForm1::SetOverWrite(bool on) {
    m_ui->cbOverWrite->setChecked(on);
}

// --- FrontEnd ----------------------------------------------------------------------------

void TForm1::ShowConnectionState(ConnectionState state) {
    m_ui->ComLed1->setKind(LampFor(state));
    m_trayIcon.ShowConnectionState(state);
    // Traffic only follows Opened, which set the caption and the mode buttons.
    if (state == ConnectionState::Traffic) {
        return;
    }
    const bool opened = state == ConnectionState::Opened || state == ConnectionState::Waiting;
    m_ui->btnStart->setText(opened ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // A failed open changed nothing, so the mode buttons keep what the last close or the debug
    // box gave them.
    if (state == ConnectionState::Failed) {
        return;
    }
    m_ui->cbRaw->setEnabled(!opened);
    m_ui->cbWriteFile->setEnabled(!opened);
}

// A fast device delivers many packets a second; the watchdog window and the tray's tooltip show
// a count at once when they have shown none for kPacketCountIntervalMs, and otherwise the newest
// when that time is up, so a steady stream costs them a few updates a second and a quiet line no
// timer at all.
void TForm1::ShowPacketCount(int32_t count) {
    m_pendingPacketCount = count;
    if (m_packetCountTimer.isActive()) {
        return;
    }
    const qint64 since =
        m_sincePacketCount.isValid() ? m_sincePacketCount.elapsed() : kPacketCountIntervalMs;
    if (since >= kPacketCountIntervalMs) {
        FlushPacketCount();
        return;
    }
    m_packetCountTimer.start(int(kPacketCountIntervalMs - since));
}

void TForm1::FlushPacketCount() {
    m_sincePacketCount.start();
    m_trayIcon.ShowPacketCount(m_pendingPacketCount);
    if (m_form2) {
        m_form2->ShowPacketCount(m_pendingPacketCount);
    }
}

// --- Email status, debug window, boxes ---------------------------------------------------

// The label grows with its text, so "Sending email..." is not cut to the width of the layout.
void TForm1::ShowEmailStatus(const QString& text) {
    m_ui->Label4->setText(text);
    m_ui->Label4->adjustSize();
}

void TForm1::ShowMqttState(const QString& text) {
    m_ui->lbMqtt->setText(text);
}

void TForm1::AppendText(const QString& text, bool scrollToEnd) {
    AppendToDebugWindow(*m_ui->memo, text, scrollToEnd,
                        static_cast<int>(DebugWindowSink::kCapacity));
}

void TForm1::ClearText() {
    m_ui->memo->clear();
}

void TForm1::ShowEvent(CoreEvent event, const QString& detail) {
    m_trayIcon.ShowEvent(event, detail);
}

void TForm1::ShowMessage(const QString& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, Title(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    m_lastMessage = box;
}

void TForm1::ShowError(const QString& message) {
    GeneralErrorBox::Show(message, this);
}

void TForm1::ShowEmailIndicator(bool visible) {
    m_ui->Panel2->setVisible(visible);
    m_ui->Image3->setVisible(visible);
}

void TForm1::UpdateModeControls() {
    cbDebugClick();
    m_ui->cbTime->setEnabled(m_ui->cbWriteFile->isChecked());
}
