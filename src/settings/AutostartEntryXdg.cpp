#include "base/Exception.h"
#include "base/WholeFileWrite.h"
#include "settings/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// The Exec key's rules: an argument holding a reserved character is double-quoted, with '"',
// '`', '$' and '\' escaped inside the quotes; '%' starts a field code everywhere, so a literal
// one is doubled.
QString ExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote =
        argument.isEmpty() ||
        std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString result;
    for (const QChar c : argument) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) {
            result += u'\\';
        }
        result += c;
        if (c == u'%') {
            result += u'%';
        }
    }
    return quote ? u'"' + result + u'"' : result;
}

// A desktop file's string values escape the backslash and the control characters; a reader
// undoes this before it applies the Exec key's own quoting.
QString StringValue(const QString& text) {
    QString result;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                result += QStringLiteral("\\\\");
                break;
            case u'\n':
                result += QStringLiteral("\\n");
                break;
            case u'\t':
                result += QStringLiteral("\\t");
                break;
            case u'\r':
                result += QStringLiteral("\\r");
                break;
            default:
                result += c;
        }
    }
    return result;
}

QString AutostartFolder() {
    // A relative XDG_CONFIG_HOME is meaningless to desktops, which ignore it; so do we.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = QDir::isAbsolutePath(configHome)
                             ? configHome
                             : QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

[[noreturn]] void Fail(const QString& path, const QString& reason) {
    throw Exception(QStringLiteral("Unable to write to %1").arg(path) +
                    (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
}

}  // namespace

QString AutostartEntry::Place() const {
    return AutostartFolder() + QStringLiteral("/tallycord.desktop");
}

QString AutostartEntry::Command() const {
    QStringList quoted;
    for (const QString& argument : Arguments()) {
        quoted << ExecArgument(argument);
    }
    return StringValue(quoted.join(u' '));
}

// An entry the desktop's own settings turned off (Hidden=true) starts nothing.
bool AutostartEntry::Exists() const {
    QFile file(Place());
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    while (!file.atEnd()) {
        if (file.readLine().trimmed() == "Hidden=true") {
            return false;
        }
    }
    return true;
}

void AutostartEntry::Write() const {
    const QString path = Place();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        Fail(path, QString());
    }
    const QString content = QStringLiteral(
                                "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Tallycord\n"
                                "Comment=Writes incoming serial packets to a text file\n"
                                "Exec=%1\n"
                                "Terminal=false\n")
                                .arg(Command());
    const QString reason = WriteWholeFile(path, content.toUtf8());
    if (!reason.isEmpty()) {
        Fail(path, reason);
    }
}

void AutostartEntry::Remove() const {
    QFile file(Place());
    if (file.exists() && !file.remove()) {
        Fail(file.fileName(), file.errorString());
    }
}
