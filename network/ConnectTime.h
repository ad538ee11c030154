#pragma once

#include <cstdint>
#include <string>

#include "base/Deadline.h"

// How long opening a network line may take in all: the lookup of the name, the connection, the TLS
// handshake and the telnet negotiation share it.
struct ConnectTime {
    explicit ConnectTime(std::uint32_t timeoutMs) : until(Deadline::After(timeoutMs)), ms(timeoutMs) {}

    Deadline until;
    std::uint32_t ms;

    // "within 3 s", "within 1.5 s", "within 500 ms": for a reason that says the time ran out.
    std::string Within() const {
        if (ms < 1000) {
            return "within " + std::to_string(ms) + " ms";
        }
        const std::string tenths = ms % 1000 >= 100 ? "." + std::to_string(ms % 1000 / 100) : "";
        return "within " + std::to_string(ms / 1000) + tenths + " s";
    }
};
