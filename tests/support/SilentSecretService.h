#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>

// Takes the Secret Service's name on the session bus and never answers a call: a store that
// hangs.
class SilentSecretService : public QDBusVirtualObject {
    Q_OBJECT

public:
    SilentSecretService();
    ~SilentSecretService() override;

    // False when the name could not be taken.
    bool Register();

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

    int CallsSeen() const { return m_callsSeen; }

private:
    QDBusConnection m_connection;
    int m_callsSeen = 0;
};
