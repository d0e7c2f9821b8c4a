#pragma once

#include "base/Clock.h"
#include "gui/WatchdogWindowHost.h"
#include "settings/SettingsModel.h"

#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QWindow>
#include <cstdint>
#include <memory>

namespace Ui {
class TForm2;
}

class QLabel;

// The watchdog window: watchdog, mail and webhook settings, the test email and webhook and the
// packet count. It
// edits the settings directly: showing fills the controls from them, and both "Apply Changes"
// and every way of closing copy the controls back.
class TForm2 : public QDialog {
    Q_OBJECT

public:
    TForm2(SettingsModel& settings, WatchdogWindowHost host, const Clock& clock,
           QWidget* parent = nullptr, const QLocale& locale = QLocale::system());
    ~TForm2() override;

    // Puts the window's outer top-left corner at the point and opens it modal to its parent
    // window without blocking the caller.
    void ShowModalAt(const QPoint& frameTopLeft);

    // The packet count display, written by the packet recorder whether the window is open or
    // not; the window itself never writes it.
    void ShowPacketCount(int32_t count);

    // Where the mail password and the webhook token are kept, when the user should know;
    // empty while all is well.
    void ShowCredentialStatus(const QString& text);
    // The credential store answered late and filled the password or the token in: a box still
    // showing the one it replaced shows the new one, so that closing does not bring the old
    // one back.
    void PasswordFilled(const QString& previous);
    void TokenFilled(const QString& previous);

    // Every way of closing ends here (Close, the title bar, Escape).
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormActivate();
    void FormClose();
    void spPacketsChange();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void btnTestWebhookClick();
    void cbShowPasswordClick();

    void ApplyControls();
    void ShowWebhookSettings();
    void ApplyWebhookControls();
    void EnableLoginFields();
    void SetPasswordMasked(bool masked);
    void SetStatus(const QString& text);
    void AskPassword();
    void CheckPasswordAnswer(const QString& answer);
    void TurnShowPasswordOff();
    void FocusWindowChanged(QWindow* window);
    void FitCaptionWidths();
    static void GrowTo(QWidget* control, int width);

    std::unique_ptr<Ui::TForm2> m_ui;
    SettingsModel& m_settings;
    WatchdogWindowHost m_host;
    const Clock& m_clock;
    QLocale m_locale;
    QPointer<QWindow> m_lastFocusWindow;
};
