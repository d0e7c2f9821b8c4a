#pragma once

#include <QString>

// Who may read or write a password file besides its owner, judged on the file already open, so
// that what is checked is what is read (no second look up of the path). One file per system.
namespace PasswordFileAccess {

// Why the file open as fd must not hold a password; empty when it may. It must belong to the
// user the program runs as or to root; nobody but its owner may write it, and nobody but its
// owner and the user the program runs as may read it. That user may read it through an entry
// of its own in the file's access list, which is how systemd hands a credential to a service's
// user. A group that may read it is refused whoever is in it: its members cannot be known.
// path only names the file in the text.
QString Problem(int fd, const QString& path);

}  // namespace PasswordFileAccess
