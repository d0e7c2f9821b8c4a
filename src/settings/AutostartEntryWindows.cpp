#include "base/Exception.h"
#include "settings/AutostartEntry.h"

#include <QDir>
#include <QSettings>

namespace {

const QString kRunKey =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kValueName = QStringLiteral("Tallycord");

void Commit(QSettings& run) {
    run.sync();
    if (run.status() != QSettings::NoError) {
        throw Exception(QStringLiteral("Unable to write to %1\\%2").arg(kRunKey, kValueName));
    }
}

}  // namespace

QString AutostartEntry::Place() const {
    return kRunKey;
}

// The windowed program, even when its console twin (Tallycord.com beside Tallycord.exe) wrote
// the entry: started at log-in, the console one would open a console window. Windows paths
// hold no '"' and never end in a backslash, so plain quotes keep each path one argument.
QString AutostartEntry::Command() const {
    QStringList arguments = Arguments();
    if (arguments.first().endsWith(QStringLiteral(".com"), Qt::CaseInsensitive)) {
        arguments.first().replace(arguments.first().size() - 4, 4, QStringLiteral(".exe"));
    }
    QStringList quoted;
    for (const QString& argument : arguments) {
        quoted << (argument.startsWith(u'-') ? argument
                                             : u'"' + QDir::toNativeSeparators(argument) + u'"');
    }
    return quoted.join(u' ');
}

bool AutostartEntry::Exists() const {
    return QSettings(kRunKey, QSettings::NativeFormat).contains(kValueName);
}

void AutostartEntry::Write() const {
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.setValue(kValueName, Command());
    Commit(run);
}

void AutostartEntry::Remove() const {
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.remove(kValueName);
    Commit(run);
}
