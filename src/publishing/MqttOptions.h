#pragma once

#include <QString>

// How the link to the broker is made, beyond what the settings say.
struct MqttOptions {
    // A PEM file of certificate authorities trusted in place of the system's roots; empty
    // trusts the system's roots. For tests, which run their broker with a certificate of
    // their own authority.
    QString caFile;
    // The library pings an idle broker this often, and gives up on one that does not answer
    // within it (also while waiting for the broker's answer to the connect). 5 at the least.
    int keepAliveSeconds = 30;
};
