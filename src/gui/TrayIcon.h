#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

// The notification-area icon with its menu "Restore Tallycord" / "Close Tallycord". Both mouse
// buttons open the menu. Where the desktop has no notification area, minimising to the tray
// is not offered (MinimizesToTray() stays false), so the window is never hidden beyond reach.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);

    void SetIcon(const QIcon& icon) { m_icon.setIcon(icon); }
    void SetIconVisible(bool visible) { m_icon.setVisible(visible); }
    bool IconVisible() const { return m_icon.isVisible(); }

    void SetMinimizeToTray(bool on) { m_minimizeToTray = on; }
    bool MinimizeToTray() const { return m_minimizeToTray; }
    // Minimising hides the window into the tray: the option is on and a tray exists.
    bool MinimizesToTray() const;

    QSystemTrayIcon& Icon() { return m_icon; }
    QMenu& PopupMenu1() { return m_menu; }
    QAction* Restore() const { return m_restore; }
    QAction* CloseTallycord() const { return m_closeTallycord; }

    std::function<void()> RestoreClick;
    std::function<void()> CloseTallycordClick;

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_icon;
    QMenu m_menu;
    QAction* m_restore;
    QAction* m_closeTallycord;
    bool m_minimizeToTray = false;
};
