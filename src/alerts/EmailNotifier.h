#pragma once

#include "alerts/EmailStatusView.h"
#include "alerts/smtp/SmtpClient.h"
#include "base/Clock.h"
#include "base/DebugWindowSink.h"
#include "settings/PasswordFile.h"
#include "settings/SettingsModel.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// Sends one plain-text email through the mail server of the settings: the alert of the
// watchdog and the test email of the watchdog window. The settings are read afresh at every
// call. A send runs on the event loop; PostEmail only starts it.
class EmailNotifier : public QObject {
    Q_OBJECT

public:
    EmailNotifier(SettingsModel& settings, EmailStatusView& status, DebugWindowSink& debugWindow,
                  const Clock& clock, QLocale locale = QLocale::system(),
                  QObject* parent = nullptr);

    // Starts sending the body and returns. Shows "Sending email..." as the email status
    // (Label4) first.
    //
    // Throws, with nothing sent and Label4 left as it is:
    //   EConvertError "'<port>' is not a valid integer value" when MailPort is no integer;
    //   Exception "@ Outside address" when MailTo holds a second address after "<...>".
    //
    // When the send ends: EmailSent becomes true if the message was accepted, otherwise a
    // failure entry goes to the debug window; then Label4 is emptied and onFinished runs. A call
    // while a send is running is refused with a failure entry and leaves that send alone; so is a
    // login whose password file cannot be used (see PasswordFile). Their onFinished runs on the
    // next turn of the event loop.
    void PostEmail(const QString& body, std::function<void()> onFinished = {});

    // An email that follows an alert (recovery, reminder): the subject is MailSubject followed
    // by subjectSuffix. It never sets EmailSent, so it cannot hold back the next episode's
    // alert. It goes out once no other send is under way, in the order asked; done(sent) runs
    // when it is over. A failure, a port text that is not a number included, is a failure entry.
    void PostFollowUp(const QString& body, const QString& subjectSuffix,
                      std::function<void(bool sent)> done = {});

    bool IsSending() const { return !m_client.isNull(); }

    // The password the next send logs in with: from the password file when there is one,
    // otherwise MailPassword; or why the file cannot be used, which refuses the send. Nothing
    // when the settings need no login.
    PasswordFile::Reading LoginPassword() const;

    // A socket failure while "QUIT" is written after an accepted message changes nothing of
    // the above: the message counts as sent, and the failure is a notice of the debug window.

    // Limits, and certificate authorities a test trusts, for the sends that start afterwards.
    void SetClientOptions(SmtpClientOptions options) { m_clientOptions = std::move(options); }

private:
    struct FollowUp {
        QString Body;
        QString SubjectSuffix;
        std::function<void(bool sent)> Done;
    };

    // Starts one send; throws as PostEmail does. done runs when it is over.
    void Start(const QString& body, const QString& subject, bool setsEmailSent,
               std::function<void(bool sent)> done);
    void OnSendFinished(const SmtpOutcome& outcome, bool setsEmailSent,
                        const std::function<void(bool sent)>& done);
    void StartNextFollowUp();
    void AppendFailureEntry(const QString& message);
    QString DateLine() const;

    SettingsModel& m_settings;
    EmailStatusView& m_status;
    DebugWindowSink& m_debugWindow;
    const Clock& m_clock;
    QLocale m_locale;
    SmtpClientOptions m_clientOptions;
    QPointer<SmtpClient> m_client;  // the running send, if any
    QList<FollowUp> m_followUps;    // waiting for the running send to end
};
