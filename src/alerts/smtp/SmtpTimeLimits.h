#pragma once

#include <chrono>

// How long each wait of a send may last. Every wait has a limit, so a send always ends.
struct SmtpTimeLimits {
    std::chrono::milliseconds Resolve{30000};       // system resolver
    std::chrono::milliseconds Connect{5000};        // TCP connection established
    std::chrono::milliseconds TlsHandshake{30000};  // handshake and certificate check
    std::chrono::milliseconds Reply{30000};         // each complete server reply
    std::chrono::milliseconds Close{5000};  // QUIT and the TLS notice written, socket closed
};
