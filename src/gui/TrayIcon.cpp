#include "gui/TrayIcon.h"

#include "gui/ApplicationPictures.h"
#include "gui/LedGlyphs.h"

#include <QCursor>

namespace {

QString StateText(TrayIcon::Mark mark) {
    switch (mark) {
        case TrayIcon::Mark::Waiting:
            return QStringLiteral("waiting for packets");
        case TrayIcon::Mark::Receiving:
            return QStringLiteral("receiving");
        case TrayIcon::Mark::Failed:
            return QStringLiteral("failed");
        case TrayIcon::Mark::Off:
            break;
    }
    return QStringLiteral("not connected");
}

// The window lamp's own colours.
QColor MarkColour(TrayIcon::Mark mark) {
    switch (mark) {
        case TrayIcon::Mark::Waiting:
            return LedGlyphs::LitColour(lkYellowLight);
        case TrayIcon::Mark::Receiving:
            return LedGlyphs::LitColour(lkGreenLight);
        case TrayIcon::Mark::Failed:
            return LedGlyphs::LitColour(lkRedLight);
        case TrayIcon::Mark::Off:
            break;
    }
    return {128, 128, 128};  // a lamp that is not lit
}

}  // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    m_restore = m_menu.addAction(QStringLiteral("Restore Tallycord"));
    m_restore->setObjectName(QStringLiteral("Restore"));
    m_menu.addSeparator()->setObjectName(QStringLiteral("N1"));
    m_closeTallycord = m_menu.addAction(QStringLiteral("Close Tallycord"));
    m_closeTallycord->setObjectName(QStringLiteral("CloseTallycord"));
    m_icon.setContextMenu(&m_menu);
    m_icon.setIcon(MarkedApplicationIcon(MarkColour(m_shownMark)));

    connect(m_restore, &QAction::triggered, this, [this] {
        if (RestoreClick) {
            RestoreClick();
        }
    });
    connect(m_closeTallycord, &QAction::triggered, this, [this] {
        if (CloseTallycordClick) {
            CloseTallycordClick();
        }
    });
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
}

// The port may have been set up anew while the window was open.
void TrayIcon::SetIconVisible(bool visible) {
    if (visible) {
        Update();
    }
    m_icon.setVisible(visible);
}

bool TrayIcon::MinimizesToTray() const {
    return m_minimizeToTray && QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::ShowConnectionState(ConnectionState state) {
    if (state == m_state) {
        return;  // every packet says Traffic
    }
    m_state = state;
    Update();
}

void TrayIcon::ShowPacketCount(int32_t count) {
    m_packetCount = count;
    Update();
}

// Every failing tick reports the failure; only the first of an episode is news.
void TrayIcon::ShowEvent(CoreEvent event, const QString& detail) {
    if (event == CoreEvent::WatchdogFailure && !m_failing) {
        m_failing = true;
        Update();
        Notify(QStringLiteral("Tallycord: communication failed"),
               QStringLiteral("%1: %2").arg(PortName(), detail), QSystemTrayIcon::Warning);
        return;
    }
    if (event == CoreEvent::TrafficResumed && m_failing) {
        m_failing = false;
        Update();
        Notify(QStringLiteral("Tallycord recovered"),
               QStringLiteral("Packets arrive again on %1.").arg(detail),
               QSystemTrayIcon::Information);
    }
}

void TrayIcon::ConnectionToggled() {
    m_failing = false;
    Update();
}

TrayIcon::Mark TrayIcon::CurrentMark() const {
    if (m_failing) {
        return Mark::Failed;
    }
    switch (m_state) {
        case ConnectionState::Opened:
        case ConnectionState::Waiting:
            return Mark::Waiting;
        case ConnectionState::Traffic:
            return Mark::Receiving;
        case ConnectionState::Failed:
            return Mark::Failed;
        case ConnectionState::Disconnected:
            break;
    }
    return Mark::Off;
}

// With the window shown the user sees the lamp; a notification is for a program in the tray.
void TrayIcon::Notify(const QString& title, const QString& message,
                      QSystemTrayIcon::MessageIcon icon) {
    if (!m_icon.isVisible()) {
        return;
    }
    m_icon.showMessage(title, message, icon);
    Q_EMIT notified(title, message);
}

// Every packet passes here: the picture is drawn only when the mark changes.
void TrayIcon::Update() {
    const Mark mark = CurrentMark();
    if (mark != m_shownMark) {
        m_shownMark = mark;
        m_icon.setIcon(MarkedApplicationIcon(MarkColour(mark)));
    }
    const QString toolTip = QStringLiteral("Tallycord\nPort: %1\nState: %2\nPackets: %3")
                                .arg(PortName(), StateText(mark))
                                .arg(m_packetCount);
    if (toolTip != m_icon.toolTip()) {
        m_icon.setToolTip(toolTip);
    }
}

QString TrayIcon::PortName() const {
    return m_portName ? m_portName() : QString();
}

// The right button opens the menu through the context menu; the left one opens it here.
void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        m_menu.popup(QCursor::pos());
    }
}
