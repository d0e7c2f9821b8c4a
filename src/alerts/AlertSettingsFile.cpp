/*
 * Loads a settings file into a SettingsModel without any window, turning a missing or unreadable
 * file into a Refusal that carries a message and a test-runner exit code. Load builds a
 * SettingsStore with local option values that are thrown away and a port storage that does
 * nothing, so only the settings and the credential stores receive anything. LoadThen wraps one
 * optional credential store and holds back its callback until that store's load ends. PortName
 * reads the port key straight from the file.
 */
#include "alerts/AlertSettingsFile.h"

#include "alerts/TestRunnerOutput.h"
#include "settings/CredentialStore.h"
#include "settings/IniFile.h"
#include "settings/MainWindowOptionValues.h"
#include "settings/PortSettingsStorage.h"
#include "settings/SettingsStore.h"

#include <QFileInfo>

namespace {

// Both overrides do nothing, so the store neither reads nor writes any port keys.
class NoPortSettings final : public PortSettingsStorage {
public:
    void LoadPortSettings(const QString&) override {}
    void SavePortSettings(IniFile&) override {}
};

}  // namespace

std::optional<AlertSettingsFile::Refusal> AlertSettingsFile::Load(
    const QString& iniPath, SettingsModel& settings, const QList<CredentialStore*>& credentials) {
    // The file is checked before the store is built, because loading a missing file would not
    // fail.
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

std::optional<AlertSettingsFile::Refusal> AlertSettingsFile::LoadThen(
    const QString& iniPath, SettingsModel& settings, CredentialStore* credentials, QObject* context,
    std::function<void()> loaded) {
    QList<CredentialStore*> stores;
    if (credentials) {
        stores.append(credentials);
    }
    if (auto refusal = Load(iniPath, settings, stores)) {
        return refusal;
    }
    // The single-shot connection fires once, and context as receiver drops it if context dies
    // first; otherwise loaded runs before LoadThen returns.
    if (credentials && credentials->IsLoading()) {
        QObject::connect(credentials, &CredentialStore::loadFinished, context, std::move(loaded),
                         Qt::SingleShotConnection);
        return std::nullopt;
    }
    loaded();
    return std::nullopt;
}

QString AlertSettingsFile::PortName(const QString& iniPath) {
    // If the key is missing, the result is an empty string.
    return IniFile(iniPath).ReadString(QStringLiteral("ComPort"), QStringLiteral("Port"),
                                       QString());
}
