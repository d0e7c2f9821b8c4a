#pragma once

#include "app/ConnectionState.h"
#include "app/CoreEvent.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>

// The notification-area icon with its menu "Restore Tallycord" / "Close Tallycord". Both mouse
// buttons open the menu. Where the desktop has no notification area, minimising to the tray
// is not offered (MinimizesToTray() stays false), so the window is never hidden beyond reach.
//
// The icon's lamp shows the connection as the window's lamp does, and red from the watchdog's
// first failing tick until packets arrive again or the user connects or disconnects. Its
// tooltip names the port, the state and the packet count. While the program sits in the tray
// (the icon is shown only then), the start and the end of such a failure each raise one
// desktop notification.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    enum class Mark { Off, Waiting, Receiving, Failed };

    explicit TrayIcon(QObject* parent = nullptr);

    void SetIconVisible(bool visible);
    bool IconVisible() const { return m_icon.isVisible(); }

    void SetMinimizeToTray(bool on) { m_minimizeToTray = on; }
    bool MinimizeToTray() const { return m_minimizeToTray; }
    // Minimising hides the window into the tray: the option is on and a tray exists.
    bool MinimizesToTray() const;

    // The port the tooltip names, asked whenever the tooltip changes.
    void SetPortName(std::function<QString()> portName) { m_portName = std::move(portName); }
    void ShowConnectionState(ConnectionState state);
    void ShowPacketCount(int32_t count);
    // The watchdog's failures and the return of traffic; other events change nothing here.
    void ShowEvent(CoreEvent event, const QString& detail);
    // The user connected or disconnected: a failure is over without news.
    void ConnectionToggled();
    Mark CurrentMark() const;

    QSystemTrayIcon& Icon() { return m_icon; }
    QMenu& PopupMenu1() { return m_menu; }
    QAction* Restore() const { return m_restore; }
    QAction* CloseTallycord() const { return m_closeTallycord; }

    std::function<void()> RestoreClick;
    std::function<void()> CloseTallycordClick;

Q_SIGNALS:
    // A desktop notification was asked of the notification area.
    void notified(const QString& title, const QString& message);

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void Notify(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon);
    void Update();
    QString PortName() const;

    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QAction* m_restore;
    QAction* m_closeTallycord;
    bool m_minimizeToTray = false;
    std::function<QString()> m_portName;
    ConnectionState m_state = ConnectionState::Disconnected;
    bool m_failing = false;  // a failing tick, and no packet nor connect or disconnect since
    int32_t m_packetCount = 0;
    Mark m_shownMark = Mark::Off;
};
