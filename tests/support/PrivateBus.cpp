/*
 * RunInPrivateBus launches the current test binary again under dbus-run-session, with a bus
 * configuration and fresh home, runtime and XDG folders in a temporary directory, and returns the
 * child's exit code. The child finds the marker variable set and runs the test directly. The
 * temporary directory is removed only when RunInPrivateBus returns, after the child has ended.
 * PrivateHome reads the marker, which holds the home path, and is empty outside the session.
 */
#include "PrivateBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Set only in the child's environment; its presence tells RunInPrivateBus that it already runs
// inside the session.
const char* const kInsideVariable = "TALLYCORD_PRIVATE_BUS_HOME";

// The bus listens on a socket in root and looks for service files in a folder left empty, so no
// service starts on demand; the policy lets any client own any name and send anywhere, so a test
// can take the Secret Service name itself.
QByteArray BusConfig(const QString& root, const QString& services) {
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=%1</listen>\n"
               "  <servicedir>%2</servicedir>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n")
        .arg(root, services)
        .toUtf8();
}

bool Prepare(const QString& root, QProcessEnvironment& env) {
    const QString home = root + QStringLiteral("/home");
    const QString runtime = root + QStringLiteral("/run");
    const QString services = root + QStringLiteral("/services");
    for (const QString& dir :
         {home + QStringLiteral("/.local/share"), home + QStringLiteral("/.config"),
          home + QStringLiteral("/.cache"), runtime, services}) {
        if (!QDir().mkpath(dir)) {
            return false;
        }
    }
    // The XDG base directory rules want the runtime folder owned by the user with mode 0700.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(root + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly) || config.write(BusConfig(root, services)) < 0) {
        return false;
    }
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // The marker carries the home path, which PrivateHome returns inside the session.
    env.insert(QString::fromLatin1(kInsideVariable), home);
    // The store is picked by desktop; none must lead it elsewhere, nor may a display start
    // a bus of its own.
    for (const char* name :
         {"DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
          "KDE_SESSION_VERSION", "GNOME_KEYRING_CONTROL", "DISPLAY", "WAYLAND_DISPLAY"}) {
        env.remove(QString::fromLatin1(name));
    }
    return true;
}

}  // namespace

QString PrivateHome() {
    return qEnvironmentVariable(kInsideVariable);
}

int RunInPrivateBus(int argc, char** argv, const std::function<int(int, char**)>& test) {
    if (qEnvironmentVariableIsSet(kInsideVariable)) {
        return test(argc, argv);
    }
    // The application object is needed for applicationFilePath and arguments below.
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!root.isValid() || !Prepare(root.path(), env)) {
        std::fprintf(stderr, "cannot prepare the private session folders\n");
        return 1;
    }
    QStringList arguments{
        QStringLiteral("--config-file=") + root.filePath(QStringLiteral("bus.conf")),
        QStringLiteral("--"), QCoreApplication::applicationFilePath()};
    // Adds the original arguments after "--" so the test options reach the child unchanged; mid(1)
    // drops the program name, which the full path above replaces.
    arguments += QCoreApplication::arguments().mid(1);
    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral("dbus-run-session"), arguments);
    if (!session.waitForStarted(30000)) {
        std::fprintf(stderr, "cannot start dbus-run-session: %s\n",
                     qPrintable(session.errorString()));
        return 1;
    }
    session.waitForFinished(-1);  // the test's own time limit bounds this
    // A crash or signal in the session counts as failure (1) rather than as an exit code nobody
    // chose.
    return session.exitStatus() == QProcess::NormalExit ? session.exitCode() : 1;
}
