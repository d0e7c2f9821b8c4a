#pragma once

#include <QString>
#include <functional>

// Runs the test inside a private D-Bus session of its own, with its own home and XDG folders,
// so that whatever credential store it meets is the test's alone and nothing of the machine's
// desktop takes part. The bus starts no service on demand. The first call re-executes the
// program under dbus-run-session and returns its exit code; inside, test runs.
int RunInPrivateBus(int argc, char** argv, const std::function<int(int, char**)>& test);

// The private home folder, for checks that nothing was left there in the clear.
QString PrivateHome();
