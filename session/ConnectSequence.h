#pragma once

#include <cstdint>
#include <string>

class Connection;
class ExchangeListener;

// What connecting does before the operator may send anything: the port opened with the module's line
// settings, a connection test the module must pass, and its security level and finger time-out read.

inline constexpr const char* TEXT_COMMUNICATION_FAILED = "Fail in communicating with the device !";

// Opens path at baudRate, 8N1, with the driver queues and event mask of a connection. The port is left
// open when a step after the open fails; the caller's teardown closes it. The line's reason for a
// failure is its GetLastOsError.
std::int32_t OpenModulePort(Connection& connection, const std::string& path, std::uint32_t baudRate);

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
