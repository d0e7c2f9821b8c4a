#pragma once

#include "SilentEmailStatusView.h"
#include "base/DebugWindowSink.h"
#include "base/DebugWindowView.h"
#include "settings/SettingsModel.h"

#include <QList>
#include <QStringList>

// Records what the window would show, and for each email status what had happened before it.
class MailWindow final : public SilentEmailStatusView, public DebugWindowView {
public:
    explicit MailWindow(const SettingsModel& settings) : m_settings(settings) {}

    void ShowEmailStatus(const QString& text) override {
        label4 << text;
        emailSentAtLabel4 << m_settings.EmailSent;
        memoAtLabel4 << Memo();
    }
    void AppendText(const QString& text, bool) override { m_memo += text; }
    void ClearText() override { m_memo.clear(); }
    void LogNotice(const QString& text, LogPriority priority) override {
        log << QStringLiteral("<%1>%2").arg(int(priority)).arg(text);
    }

    // The debug window's text, everything added so far included.
    QString Memo() {
        sink.Flush();
        return m_memo;
    }

    DebugWindowSink sink{*this};
    QStringList label4;
    QList<bool> emailSentAtLabel4;
    QStringList memoAtLabel4;
    QStringList log;  // the notices, as a log without a window writes them

private:
    const SettingsModel& m_settings;
    QString m_memo;
};

// An entry as the debug window shows it: CR LF inside it breaks the line.
inline QString Shown(QString entry) {
    return entry.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
