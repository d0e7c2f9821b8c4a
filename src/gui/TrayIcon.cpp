#include "gui/TrayIcon.h"

#include <QCursor>

TrayIcon::TrayIcon(QObject* parent) : QObject(parent) {
    m_restore = m_menu.addAction(QStringLiteral("Restore Tallycord"));
    m_restore->setObjectName(QStringLiteral("Restore"));
    m_menu.addSeparator()->setObjectName(QStringLiteral("N1"));
    m_closeTallycord = m_menu.addAction(QStringLiteral("Close Tallycord"));
    m_closeTallycord->setObjectName(QStringLiteral("CloseTallycord"));
    m_icon.setContextMenu(&m_menu);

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

bool TrayIcon::MinimizesToTray() const {
    return m_minimizeToTray && QSystemTrayIcon::isSystemTrayAvailable();
}

// The right button opens the menu through the context menu; the left one opens it here.
void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
        m_menu.popup(QCursor::pos());
    }
}
