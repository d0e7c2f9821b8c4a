#include "alerts/AlertSettingsFile.h"

#include "alerts/TestRunnerOutput.h"
#include "settings/CredentialStore.h"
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

std::optional<AlertSettingsFile::Refusal> AlertSettingsFile::Load(
    const QString& iniPath, SettingsModel& settings, const QList<CredentialStore*>& credentials) {
    if (!QFileInfo::exists(iniPath)) {
        return Refusal{QStringLiteral("Settings file not found: ") + iniPath,
                       TestRunnerOutput::kFailed};
    }
    MainWindowOptionValues options;
    NoPortSettings port;
    SettingsStore store(iniPath, QString(), settings, options, port, credentials);
    try {
        store.Load();
    } catch (const EIniFileReadError& error) {
        return Refusal{error.Message(), TestRunnerOutput::kSettingsUnreadable};
    }
    return std::nullopt;
}

void AlertSettingsFile::LoadThen(const QString& iniPath, SettingsModel& settings,
                                 CredentialStore* credentials, QObject* context,
                                 std::function<void()> ready,
                                 const std::function<void(const Refusal&)>& refused) {
    QList<CredentialStore*> stores;
    if (credentials != nullptr) {
        stores.append(credentials);
    }
    if (const auto refusal = Load(iniPath, settings, stores)) {
        refused(*refusal);
        return;
    }
    if (credentials != nullptr && credentials->IsLoading()) {
        QObject::connect(credentials, &CredentialStore::loadFinished, context, std::move(ready),
                         Qt::SingleShotConnection);
        return;
    }
    ready();
}

QString AlertSettingsFile::PortName(const QString& iniPath) {
    return IniFile(iniPath).ReadString(QStringLiteral("ComPort"), QStringLiteral("Port"),
                                       QString());
}
