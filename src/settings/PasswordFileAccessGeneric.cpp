#include "settings/PasswordFileAccess.h"

// Windows keeps no owner and mode bits; a password file there is guarded by the folder's
// access list, which the user sets up.
QString PasswordFileAccess::Problem(int, const QString&) {
    return {};
}
