/*
 * Moves every setting between the settings file and the shared model, the main window's options
 * and the port. Load binds an IniFile and reads each section in turn. Save writes the sections
 * back through that same bound IniFile and then releases it, so a Save only does anything after a
 * Load that succeeded. Secrets go through LoadSecret and SaveSecretKey: these hand a key's value
 * to the CredentialStore registered for that model member, and they only ever empty the key, never
 * writing the secret into it. Rarely used keys go through WriteUnlessDefault, whose defaults come
 * from a fresh SettingsModel, so reading and writing agree on what a default is.
 */
#include "settings/SettingsStore.h"

#include "settings/CredentialStore.h"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace {

// The section is named after the port component, which keeps its own keys there too.
const QString kComPort = QStringLiteral("ComPort");
const QString kMail = QStringLiteral("Mail");
const QString kWebhook = QStringLiteral("Webhook");
const QString kMqtt = QStringLiteral("MQTT");

}  // namespace

// The store holds references to the model, the options and the port, so each must outlive it. The
// credential list holds pointers only, and the store does not delete them.
SettingsStore::SettingsStore(QString iniPath, QString defaultDataFile, SettingsModel& model,
                             EditableMainWindowOptions& options, PortSettingsStorage& port,
                             QList<CredentialStore*> credentials)
    : m_iniPath(std::move(iniPath)),
      m_defaultDataFile(std::move(defaultDataFile)),
      m_model(model),
      m_options(options),
      m_port(port),
      m_credentials(std::move(credentials)) {}

void SettingsStore::Load() {
    // The IniFile is built as a local and moved into m_iniFile only after CheckReadable returns,
    // which is how an unreadable file ends up unbound.
    IniFile file(m_iniPath);
    // Before anything takes a value: a file that cannot be read is neither run on defaults
    // nor bound, so that no save puts the defaults in its place.
    file.CheckReadable();
    m_iniFile.emplace(std::move(file));
    // The port is handed the path and reads its own keys, while every section below reads through
    // the bound IniFile.
    m_port.LoadPortSettings(m_iniPath);
    LoadMainWindowOptions();
    LoadMailSettings();
    LoadWebhookSettings();
    LoadMqttSettings();
    // Lets go of the copy read, so that the save starts from the file as it is then.
    m_iniFile->UpdateFile();
}

// Each value goes straight into a control's setter. DataFile falls back to the default output file
// that the settings location worked out.
void SettingsStore::LoadMainWindowOptions() {
    const IniFile& ini = *m_iniFile;
    m_options.SetDebug(ini.ReadBool(kComPort, QStringLiteral("Debug"), true));
    m_options.SetRaw(ini.ReadBool(kComPort, QStringLiteral("Raw"), true));
    m_options.SetDataFile(ini.ReadString(kComPort, QStringLiteral("DataFile"), m_defaultDataFile));
    m_options.SetStart(ini.ReadString(kComPort, QStringLiteral("Start"), QStringLiteral("START")));
    m_options.SetEnd(ini.ReadString(kComPort, QStringLiteral("End"), QStringLiteral("END")));
    m_options.SetStartMinimized(ini.ReadBool(kComPort, QStringLiteral("StartMinimized"), false));
    m_options.SetMinimize(ini.ReadBool(kComPort, QStringLiteral("Minimize"), false));
    m_options.SetAuto(ini.ReadBool(kComPort, QStringLiteral("Auto"), false));
    m_options.SetTime(ini.ReadBool(kComPort, QStringLiteral("Time"), true));
    m_options.SetWriteFile(ini.ReadBool(kComPort, QStringLiteral("WriteFile"), false));
    m_options.SetOverWrite(ini.ReadBool(kComPort, QStringLiteral("OverWrite"), false));
    // These literal defaults repeat SettingsModel's own, so a missing key gives the value the
    // model started with; change both together.
    m_model.DateTimeFormat = ini.ReadString(kComPort, QStringLiteral("DateTimeFormat"),
                                            QStringLiteral("DD:MMM:YY-HH:mm:ss,"));
    m_model.Separator = ini.ReadString(kComPort, QStringLiteral("Separator"), QStringLiteral(","));
    m_model.MaxPacket = ini.ReadInteger(kComPort, QStringLiteral("MaxPacket"), 1024);
}

// The watchdog keys (Packets, Seconds, Retry, SendMail) are read here too, since they share the
// [Mail] section with the mail server's keys.
void SettingsStore::LoadMailSettings() {
    const IniFile& ini = *m_iniFile;
    m_model.WatchPackets = ini.ReadInteger(kMail, QStringLiteral("Packets"), 2);
    m_model.WatchSeconds = ini.ReadInteger(kMail, QStringLiteral("Seconds"), 30);
    m_model.RetryPort = ini.ReadBool(kMail, QStringLiteral("Retry"), true);
    m_model.SendMail = ini.ReadBool(kMail, QStringLiteral("SendMail"), false);
    m_model.MailServer = ini.ReadString(kMail, QStringLiteral("Server"), QString());
    m_model.MailPort = ini.ReadString(kMail, QStringLiteral("EmailPort"), QStringLiteral("25"));
    m_model.MailUsername = ini.ReadString(kMail, QStringLiteral("Username"), QString());
    // When a store is registered for MailPassword, LoadSecret sends a value still in the file to
    // that store rather than to the model.
    LoadSecret(kMail, QStringLiteral("Password"), &SettingsModel::MailPassword);
    m_model.MailUseSSL = ini.ReadBool(kMail, QStringLiteral("UseSSL"), false);
    m_model.MailLogin = ini.ReadBool(kMail, QStringLiteral("Login"), false);
    m_model.MailShowPass = ini.ReadBool(kMail, QStringLiteral("ShowPass"), false);
    m_model.MailTo = ini.ReadString(kMail, QStringLiteral("To"), QString());
    m_model.MailFrom = ini.ReadString(kMail, QStringLiteral("From"), QString());
    m_model.MailSubject =
        ini.ReadString(kMail, QStringLiteral("Subject"), QStringLiteral("Tallycord - COM Error."));
    m_model.MailStartTLS = ini.ReadBool(kMail, QStringLiteral("StartTLS"), false);
    m_model.MailRecovery = ini.ReadBool(kMail, QStringLiteral("Recovery"), true);
    m_model.MailRemindMinutes = ini.ReadInteger(kMail, QStringLiteral("RemindMinutes"), 0);
    // Not among the keys a save writes: a file without it stays as it was, and the user's text
    // stays as typed.
    const QString passwordFile = ini.ReadString(kMail, QStringLiteral("PasswordFile"), QString());
    // An empty key gives an empty path; a relative one is resolved against the settings file's
    // folder.
    m_model.MailPasswordFile = FromSettingsFolder(passwordFile);
}

void SettingsStore::LoadWebhookSettings() {
    const IniFile& ini = *m_iniFile;
    // The defaults come from a fresh SettingsModel, the same source SaveWebhookSettings compares
    // against, so an unchanged default read here is not written back into a file that lacked the
    // key.
    const SettingsModel defaults;
    m_model.WebhookEnabled =
        ini.ReadBool(kWebhook, QStringLiteral("Enabled"), defaults.WebhookEnabled);
    m_model.WebhookURL = ini.ReadString(kWebhook, QStringLiteral("URL"), defaults.WebhookURL);
    m_model.WebhookFormat =
        ini.ReadString(kWebhook, QStringLiteral("Format"), defaults.WebhookFormat);
    LoadSecret(kWebhook, QStringLiteral("Token"), &SettingsModel::WebhookToken);
    // Like PasswordFile: read, never written.
    m_model.WebhookTokenFile =
        FromSettingsFolder(ini.ReadString(kWebhook, QStringLiteral("TokenFile"), QString()));
}

void SettingsStore::LoadMqttSettings() {
    const IniFile& ini = *m_iniFile;
    const SettingsModel defaults;
    m_model.MqttEnabled = ini.ReadBool(kMqtt, QStringLiteral("Enabled"), defaults.MqttEnabled);
    m_model.MqttBroker = ini.ReadString(kMqtt, QStringLiteral("Broker"), defaults.MqttBroker);
    m_model.MqttPort = ini.ReadInteger(kMqtt, QStringLiteral("Port"), defaults.MqttPort);
    m_model.MqttTLS = ini.ReadBool(kMqtt, QStringLiteral("TLS"), defaults.MqttTLS);
    m_model.MqttUsername = ini.ReadString(kMqtt, QStringLiteral("Username"), defaults.MqttUsername);
    // Like the mail's PasswordFile: read, never written.
    m_model.MqttPasswordFile =
        FromSettingsFolder(ini.ReadString(kMqtt, QStringLiteral("PasswordFile"), QString()));
    m_model.MqttTopic = ini.ReadString(kMqtt, QStringLiteral("Topic"), defaults.MqttTopic);
    m_model.MqttClientId = ini.ReadString(kMqtt, QStringLiteral("ClientId"), defaults.MqttClientId);
    m_model.MqttQoS = ini.ReadInteger(kMqtt, QStringLiteral("QoS"), defaults.MqttQoS);
    m_model.MqttPayload = ini.ReadString(kMqtt, QStringLiteral("Payload"), defaults.MqttPayload);
    m_model.MqttQueueLimit =
        ini.ReadInteger(kMqtt, QStringLiteral("QueueLimit"), defaults.MqttQueueLimit);
    // The password has no key of its own: the credential store keeps it, or a file.
    if (CredentialStore* store = StoreOf(&SettingsModel::MqttPassword)) {
        store->Load(QString());
    }
}

// The key is read even when a store exists, so an old plain-text value is passed to the store's
// Load and the model member is not touched. Without a store, the text goes into the model as it
// stands.
void SettingsStore::LoadSecret(const QString& section, const QString& key,
                               QString SettingsModel::*value) {
    const QString keyText = m_iniFile->ReadString(section, key, QString());
    if (CredentialStore* store = StoreOf(value)) {
        store->Load(keyText);
        return;
    }
    m_model.*value = keyText;
}

// Matches by member pointer against each store's StoredSecret, and the first match wins. A nullptr
// result means the secret lives only in the file's key.
CredentialStore* SettingsStore::StoreOf(QString SettingsModel::*value) const {
    for (CredentialStore* store : m_credentials) {
        if (store->Secret().value == value) {
            return store;
        }
    }
    return nullptr;
}

// An absolute path comes back unchanged. For example, with the settings at
// /home/u/.config/tallycord/tallycord.ini, the path pw.txt gives /home/u/.config/tallycord/pw.txt.
QString SettingsStore::FromSettingsFolder(const QString& path) const {
    return path.isEmpty() ? QString() : QFileInfo(m_iniPath).dir().absoluteFilePath(path);
}

void SettingsStore::Save() {
    // The format is stored wrapped in double quotes: DD:MMM:YY-HH:mm:ss, is written as
    // "DD:MMM:YY-HH:mm:ss,".
    const QString storedDateTimeFormat = u'"' + m_model.DateTimeFormat + u'"';
    // Nothing is bound before a successful Load, and nothing is bound after a Save has released
    // the file.
    if (!m_iniFile) {
        return;
    }
    // On save the port writes into the bound IniFile, unlike on load, where it was given the path.
    m_port.SavePortSettings(*m_iniFile);
    SaveMainWindowOptions(storedDateTimeFormat);
    SaveMailSettings();
    SaveWebhookSettings();
    SaveMqttSettings();
    // If UpdateFile throws, reset is skipped and the file stays bound, so a later Save writes
    // everything again. On success the binding ends, and further Saves do nothing until the next
    // Load.
    m_iniFile->UpdateFile();
    m_iniFile.reset();
}

void SettingsStore::SaveMainWindowOptions(const QString& storedDateTimeFormat) {
    IniFile& ini = *m_iniFile;
    ini.WriteBool(kComPort, QStringLiteral("Debug"), m_options.Debug());
    ini.WriteBool(kComPort, QStringLiteral("Raw"), m_options.Raw());
    ini.WriteString(kComPort, QStringLiteral("DataFile"), m_options.DataFile());
    ini.WriteString(kComPort, QStringLiteral("Start"), m_options.Start());
    ini.WriteString(kComPort, QStringLiteral("End"), m_options.End());
    ini.WriteBool(kComPort, QStringLiteral("StartMinimized"), m_options.StartMinimized());
    ini.WriteBool(kComPort, QStringLiteral("Minimize"), m_options.Minimize());
    ini.WriteBool(kComPort, QStringLiteral("Auto"), m_options.Auto());
    ini.WriteBool(kComPort, QStringLiteral("Time"), m_options.Time());
    ini.WriteBool(kComPort, QStringLiteral("WriteFile"), m_options.WriteFile());
    ini.WriteBool(kComPort, QStringLiteral("OverWrite"), m_options.OverWrite());
    ini.WriteString(kComPort, QStringLiteral("DateTimeFormat"), storedDateTimeFormat);
    ini.WriteString(kComPort, QStringLiteral("Separator"), m_model.Separator);
    // With MaxPacket at 1024 and no key in the file, nothing is written; 2048 adds the key. A key
    // that is already present is always rewritten, even back to 1024.
    WriteUnlessDefault(kComPort, QStringLiteral("MaxPacket"), QString::number(m_model.MaxPacket),
                       QString::number(SettingsModel{}.MaxPacket));
}

// Unlike the webhook and MQTT keys, every mail and watchdog key is written on each save, whatever
// its value.
void SettingsStore::SaveMailSettings() {
    IniFile& ini = *m_iniFile;
    ini.WriteInteger(kMail, QStringLiteral("Packets"), m_model.WatchPackets);
    ini.WriteInteger(kMail, QStringLiteral("Seconds"), m_model.WatchSeconds);
    ini.WriteBool(kMail, QStringLiteral("Retry"), m_model.RetryPort);
    ini.WriteBool(kMail, QStringLiteral("SendMail"), m_model.SendMail);
    ini.WriteString(kMail, QStringLiteral("Server"), m_model.MailServer);
    ini.WriteString(kMail, QStringLiteral("EmailPort"), m_model.MailPort);
    ini.WriteString(kMail, QStringLiteral("Username"), m_model.MailUsername);
    // Always gives every file an empty Password key under [Mail], even when it had none.
    SaveSecretKey(kMail, QStringLiteral("Password"), &SettingsModel::MailPassword,
                  KeyPresence::Always);
    ini.WriteBool(kMail, QStringLiteral("UseSSL"), m_model.MailUseSSL);
    ini.WriteBool(kMail, QStringLiteral("Login"), m_model.MailLogin);
    ini.WriteBool(kMail, QStringLiteral("ShowPass"), m_model.MailShowPass);
    ini.WriteString(kMail, QStringLiteral("To"), m_model.MailTo);
    ini.WriteString(kMail, QStringLiteral("From"), m_model.MailFrom);
    ini.WriteString(kMail, QStringLiteral("Subject"), m_model.MailSubject);
    ini.WriteBool(kMail, QStringLiteral("StartTLS"), m_model.MailStartTLS);
    ini.WriteBool(kMail, QStringLiteral("Recovery"), m_model.MailRecovery);
    ini.WriteInteger(kMail, QStringLiteral("RemindMinutes"), m_model.MailRemindMinutes);
}

// The file of a user who never set up a webhook gets no [Webhook] section.
void SettingsStore::SaveWebhookSettings() {
    const SettingsModel defaults;
    // Booleans are compared as the text 0 or 1, so a false Enabled in a file without the key
    // writes nothing.
    WriteUnlessDefault(kWebhook, QStringLiteral("Enabled"),
                       QString::number(int(m_model.WebhookEnabled)),
                       QString::number(int(defaults.WebhookEnabled)));
    WriteUnlessDefault(kWebhook, QStringLiteral("URL"), m_model.WebhookURL, defaults.WebhookURL);
    WriteUnlessDefault(kWebhook, QStringLiteral("Format"), m_model.WebhookFormat,
                       defaults.WebhookFormat);
    // With WhereSet, a missing Token key stays missing, and an existing one is emptied only once
    // the store keeps the token or the user cleared it.
    SaveSecretKey(kWebhook, QStringLiteral("Token"), &SettingsModel::WebhookToken,
                  KeyPresence::WhereSet);
}

// The file of a user who never set up MQTT gets no [MQTT] section.
void SettingsStore::SaveMqttSettings() {
    // No password key is touched here: MqttPassword reaches no key in the file from this class.
    const SettingsModel defaults;
    // The lambda takes int32_t, so the bool fields become 0 or 1 before the comparison.
    const auto number = [](int32_t value) { return QString::number(value); };
    WriteUnlessDefault(kMqtt, QStringLiteral("Enabled"), number(m_model.MqttEnabled),
                       number(defaults.MqttEnabled));
    WriteUnlessDefault(kMqtt, QStringLiteral("Broker"), m_model.MqttBroker, defaults.MqttBroker);
    WriteUnlessDefault(kMqtt, QStringLiteral("Port"), number(m_model.MqttPort),
                       number(defaults.MqttPort));
    WriteUnlessDefault(kMqtt, QStringLiteral("TLS"), number(m_model.MqttTLS),
                       number(defaults.MqttTLS));
    WriteUnlessDefault(kMqtt, QStringLiteral("Username"), m_model.MqttUsername,
                       defaults.MqttUsername);
    WriteUnlessDefault(kMqtt, QStringLiteral("Topic"), m_model.MqttTopic, defaults.MqttTopic);
    WriteUnlessDefault(kMqtt, QStringLiteral("ClientId"), m_model.MqttClientId,
                       defaults.MqttClientId);
    WriteUnlessDefault(kMqtt, QStringLiteral("QoS"), number(m_model.MqttQoS),
                       number(defaults.MqttQoS));
    WriteUnlessDefault(kMqtt, QStringLiteral("Payload"), m_model.MqttPayload, defaults.MqttPayload);
    WriteUnlessDefault(kMqtt, QStringLiteral("QueueLimit"), number(m_model.MqttQueueLimit),
                       number(defaults.MqttQueueLimit));
}

// Keys a user rarely needs are written only where they matter, so the file of a user who never
// set one stays as it was; a value that is in the file is kept up to date.
void SettingsStore::WriteUnlessDefault(const QString& section, const QString& key,
                                       const QString& value, const QString& def) {
    // A default value is skipped only while the key is absent. For example, Port 1883 in a file
    // without the key writes nothing, 1884 adds the key, and a later return to 1883 rewrites it as
    // 1883 rather than removing it.
    if (value != def || m_iniFile->ValueExists(section, key)) {
        m_iniFile->WriteString(section, key, value);
    }
}

// The key is emptied once the store keeps the value, or the user removed the value; otherwise
// it is left as it was, as the only place the value has after the program ends.
void SettingsStore::SaveSecretKey(const QString& section, const QString& key,
                                  QString SettingsModel::*value, KeyPresence presence) {
    const CredentialStore* store = StoreOf(value);
    const QString& current = m_model.*value;
    // Keeps(current) asks the store whether it holds the current value. With no store, nothing
    // counts as kept.
    const bool kept = store != nullptr && store->Keeps(current);
    // An empty value needs no keeping, the user removed it; unless the store is still being
    // asked, and the value not known yet.
    const bool removed = current.isEmpty() && (store == nullptr || !store->IsLoading());
    const bool exists = m_iniFile->ValueExists(section, key);
    // For a file holding Password=abc: a store that keeps abc empties the key; no store leaves abc
    // in place; a field the user cleared, with the store not loading, empties the key. An absent
    // key is written empty only for Always. The secret text itself is never written.
    if (exists ? kept || removed : presence == KeyPresence::Always) {
        m_iniFile->WriteString(section, key, QString());
    }
}
