/*
 * Sends alert emails over SMTP, one conversation at a time, reporting progress to a status view
 * and failures to a debug window. PostEmail sends the main alert and is turned away while another
 * send runs. PostFollowUp queues messages that StartNextFollowUp drains in order whenever nothing
 * is sending. Start resolves the login password, builds an SmtpSendJob with its message, and
 * creates the SmtpClient kept in m_client. OnSendFinished releases that client, schedules the next
 * follow-up, records the outcome and calls the caller back. Only a main alert that is sent sets
 * EmailSent.
 */
#include "alerts/EmailNotifier.h"

#include "alerts/smtp/SmtpMessage.h"
#include "alerts/smtp/SmtpRecipients.h"
#include "base/Exception.h"
#include "base/FormatDateTime.h"
#include "base/StrToInt.h"
#include "settings/PasswordFile.h"

#include <QTimer>

namespace {

const QString kSendingEmail = QStringLiteral("Sending email...");
const QString kAlreadySending = QStringLiteral("Another email is still being sent.\r\n");

}  // namespace

EmailNotifier::EmailNotifier(SettingsModel& settings, EmailStatusView& status,
                             DebugWindowSink& debugWindow, const Clock& clock, QLocale locale,
                             QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_status(status),
      m_debugWindow(debugWindow),
      m_clock(clock),
      m_locale(std::move(locale)) {}

void EmailNotifier::PostEmail(const QString& body, std::function<void()> onFinished) {
    if (IsSending()) {
        // One conversation at a time; the running one carries on untouched.
        AppendFailureEntry(kAlreadySending);
        if (onFinished) {
            // The callback is posted to the event loop, so the caller is always called back after
            // PostEmail returns, as after a real send.
            QTimer::singleShot(0, this, std::move(onFinished));
        }
        return;
    }
    // The callback ignores the sent flag because onFinished takes no argument.
    Start(body, m_settings.MailSubject, true, [onFinished = std::move(onFinished)](bool) {
        if (onFinished) {
            onFinished();
        }
    });
}

void EmailNotifier::PostFollowUp(const QString& body, const QString& subjectSuffix,
                                 std::function<void(bool sent)> done) {
    // If a send is running, the entry waits until OnSendFinished queues StartNextFollowUp.
    m_followUps.append({body, subjectSuffix, std::move(done)});
    StartNextFollowUp();
}

void EmailNotifier::StartNextFollowUp() {
    if (IsSending() || m_followUps.isEmpty()) {
        return;
    }
    // The entry is taken off the queue before Start, so a throwing Start cannot leave it queued to
    // be retried forever.
    FollowUp next = m_followUps.takeFirst();
    try {
        Start(next.Body, m_settings.MailSubject + next.SubjectSuffix, false, next.Done);
    } catch (const std::exception& error) {
        // Nobody waits for this send to throw: it ends like any failed send.
        AppendFailureEntry(ExceptionMessage(error) + QStringLiteral("\r\n"));
        m_status.ShowEmailStatus(QString());
        if (next.Done) {
            next.Done(false);
        }
        // The queue keeps draining with the next entry, since this one never started a send.
        StartNextFollowUp();
    }
}

void EmailNotifier::Start(const QString& body, const QString& subject, bool setsEmailSent,
                          std::function<void(bool sent)> done) {
    const PasswordFile::Reading password = LoginPassword();
    if (!password.Problem.isEmpty()) {
        // No send with a password that is no secret, or with none at all.
        AppendFailureEntry(password.Problem + QStringLiteral("\r\n"));
        // No OnSendFinished will follow this refusal, so this deferred step both reports the
        // failure and moves the queue on.
        QTimer::singleShot(0, this, [this, done = std::move(done)] {
            if (done) {
                done(false);
            }
            StartNextFollowUp();
        });
        return;
    }
    m_status.ShowEmailStatus(kSendingEmail);

    SmtpSendJob job;
    job.Port = StrToInt(m_settings.MailPort);
    job.Host = m_settings.MailServer;
    job.From = m_settings.MailFrom;
    job.Recipients = ParseRecipients(m_settings.MailTo);
    job.UseTls = m_settings.MailUseSSL;
    job.StartTls = m_settings.MailStartTLS;
    // Without login, the job's Login, Username and Password stay at their defaults.
    if (m_settings.MailLogin) {
        job.Login = true;
        job.Username = m_settings.MailUsername;
        job.Password = password.Password;
    }
    const MailContent content{m_settings.MailFrom, subject, job.Recipients, body};
    job.Message = BuildMessage(content, m_clock.LocalNow(), m_locale);

    // This object is the client's Qt parent, and m_client holds the client until OnSendFinished.
    m_client = new SmtpClient(m_clientOptions, this);
    m_client->Start(std::move(job),
                    [this, setsEmailSent, done = std::move(done)](const SmtpOutcome& outcome) {
                        OnSendFinished(outcome, setsEmailSent, done);
                    });
}

PasswordFile::Reading EmailNotifier::LoginPassword() const {
    if (!m_settings.MailLogin) {
        // An empty Reading has an empty Problem, so Start goes ahead without a password.
        return {};
    }
    const QString file = PasswordFile::Locate(m_settings.MailPasswordFile,
                                              qEnvironmentVariable("CREDENTIALS_DIRECTORY"));
    // When no file is located, the password stored in the settings is used, with no problem
    // reported.
    return file.isEmpty() ? PasswordFile::Reading{m_settings.MailPassword, {}}
                          : PasswordFile::Read(file);
}

void EmailNotifier::OnSendFinished(const SmtpOutcome& outcome, bool setsEmailSent,
                                   const std::function<void(bool sent)>& done) {
    // The client is deleted later, not now, because this runs from the client's own completion
    // callback.
    m_client->deleteLater();
    m_client.clear();
    // Waiting follow-ups go once this send's own reactions are over.
    if (!m_followUps.isEmpty()) {
        // The call is queued, so the next Start comes only after done below has run and this call
        // has unwound.
        QMetaObject::invokeMethod(this, &EmailNotifier::StartNextFollowUp, Qt::QueuedConnection);
    }
    if (outcome.Sent && setsEmailSent) {
        m_settings.EmailSent = true;
    } else if (!outcome.Sent) {
        AppendFailureEntry(outcome.Error);
    }
    if (outcome.Sent) {
        m_status.ShowEmailSent(m_settings.MailTo);
        // The server has the message: a connection dropped after that loses nothing, but is
        // worth a look if it keeps happening.
        if (!outcome.CloseError.isEmpty()) {
            m_debugWindow.AddNotice(DateLine() + u' ',
                                    QStringLiteral("Email sent; the connection failed as it was "
                                                   "closed: ") +
                                        outcome.CloseError,
                                    LogPriority::Warning);
        }
    }
    // The "sending" status is cleared for every outcome before done is called.
    m_status.ShowEmailStatus(QString());
    if (done) {
        done(outcome.Sent);
    }
}

QString EmailNotifier::DateLine() const {
    return FormatDateTime(u"DDD DD MMM YYYY - HH:mm:ss", m_clock.LocalNow(), m_locale);
}

void EmailNotifier::AppendFailureEntry(const QString& message) {
    // Messages passed in this file end in "\r\n", so the fixed text starts its own line in the
    // entry.
    m_debugWindow.AddEntry(DateLine() + u' ' + message + QStringLiteral("Unable to send email"));
    m_status.ShowEmailFailed(message);
}
