#pragma once

#include <cstdint>
#include <string>

#include "base/Result.h"

class Connection;
class ExchangeListener;

// What connecting does before the operator may send anything: the port opened with the module's line
// settings, a connection test the module must pass, and its security level and finger time-out read.

inline constexpr const char* TEXT_COMMUNICATION_FAILED = "Fail in communicating with the device !";

// Opens the connection's line to path at baudRate, 8N1. The line is left open when its rate is refused;
// the caller's teardown closes it. A failure carries the reason for the operator and the system's.
[[nodiscard]] Status OpenModulePort(Connection& connection, const std::string& path, std::uint32_t baudRate);

enum class QueryOutcome {
    Answered,
    ExchangeFailed,  // the exchange has reported its own failure, if it has one
    Refused,         // the module answered with a failure: TEXT_COMMUNICATION_FAILED
};

// The connection test: answered with RET 0.
QueryOutcome ProbeModule(Connection& connection, ExchangeListener& listener);

struct ModuleSettings {
    std::uint16_t securityLevel = 0;
    std::uint16_t fingerTimeOut = 0;  // seconds
};

// "Get Security Level", then "Get Finger Time Out", each judged by the low byte of its RET.
QueryOutcome QueryModuleSettings(Connection& connection, ExchangeListener& listener, ModuleSettings& settings);
