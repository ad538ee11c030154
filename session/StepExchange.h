#pragma once

#include <cstdint>

#include "command/CommandRun.h"

class Connection;
class ExchangeListener;

// Runs one step of a command run on the calling thread: the step's packet is put into the connection's
// buffer, then the step's exchange operation goes over the line. Packets are labelled for the listener.
// False when the exchange failed; the answer, whole or not, is in the connection's buffer.
[[nodiscard]] bool RunExchangeStep(Connection& connection, const ExchangeStep& step, ExchangeListener& listener);

// FP CANCEL through the connection's one cancel writer, its packet told to the listener; false when it
// could not be written.
[[nodiscard]] bool WriteCancel(Connection& connection, std::uint32_t timeoutMs, ExchangeListener& listener);
