#include "alerts/AlertSettingsFile.h"

#include "settings/IniFile.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/PortSettingsStorage.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>

namespace {

class NoPortSettings final : public PortSettingsStorage {
public:
    void LoadPortSettings(const QString&) override {}
    void SavePortSettings(IniFile&) override {}
};

}  // namespace

QString AlertSettingsFile::Load(const QString& iniPath, SettingsModel& settings,
                                CredentialStore* credentials) {
    if (!QFileInfo::exists(iniPath)) {
        return QStringLiteral("Settings file not found: ") + iniPath;
    }
    MainWindowOptionValues options;
    NoPortSettings port;
    SettingsStore store(iniPath, QString(), settings, options, port, credentials);
    store.Load();
    return {};
}

QString AlertSettingsFile::PortName(const QString& iniPath) {
    return IniFile(iniPath).ReadString(QStringLiteral("ComPort"), QStringLiteral("Port"),
                                       QString());
}
