#pragma once

#include <optional>
#include <string>

class NetworkLine;

// What every front end says of a module reached through a bridge: a rate the bridge keeps, and what of
// the operator's own crosses a line that is not sealed. `port` is the port as the operator gave it.

// Whether Set BaudRate would strand the module on this open line: the bridge keeps its own rate, and the
// module would move to another. False for a serial port (no network line).
bool SetBaudRateStrands(const NetworkLine* line);
// Why Set BaudRate is refused there.
std::string SetBaudRateRefusal(const std::string& port);

// The warning for `what` ("a template", "the device password") on a plain network line; nothing on a
// sealed one or a serial port.
std::optional<std::string> PlainLineWarning(const NetworkLine* line, const std::string& port, const std::string& what);
