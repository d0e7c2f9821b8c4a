#pragma once

#include "settings/SettingsModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class CredentialStore;

// Reads the alert settings of a settings file as the program does at its start, for the test
// runners that check them without any window. The port's own keys play no part.
class AlertSettingsFile {
public:
    // Why a file cannot be used, and the test runner's exit code for it.
    struct Refusal {
        QString text;
        int exitCode;
    };

    // Fills settings from the file and starts the load of each credential store given (see
    // SettingsStore). Returns why the file cannot be used: it does not exist (it would read as
    // the defaults), or it is there but cannot be read.
    static std::optional<Refusal> Load(const QString& iniPath, SettingsModel& settings,
                                       const QList<CredentialStore*>& credentials);
    // The same for a test runner with one secret: credentials may be null (the file's key
    // alone). Unless the file is refused, loaded runs once the secret is known: at once, or
    // from the event loop when the store's load ends, while context lives.
    static std::optional<Refusal> LoadThen(const QString& iniPath, SettingsModel& settings,
                                           CredentialStore* credentials, QObject* context,
                                           std::function<void()> loaded);
    // The serial port the file names, for the text of a test message.
    static QString PortName(const QString& iniPath);
};
