/*
 * Constructors of the library's exception types, each derived from Error and so from
 * std::runtime_error. FileError and LineError build the message "where: reason" but also keep both
 * parts. ModuleError keeps the command, code and text, and takes its message as given.
 */
#include "quillon/Errors.h"

namespace quillon {

Error::Error(const std::string& message) : std::runtime_error(message) {}
Error::~Error() = default;

InputError::InputError(const std::string& message) : Error(message) {}
InputError::~InputError() = default;

FileError::FileError(const std::string& path, const std::string& reason)
    : Error(path + ": " + reason), m_path(path), m_reason(reason) {}
FileError::~FileError() = default;

LineError::LineError(const std::string& port, const std::string& reason, int osError)
    : Error(port + ": " + reason), m_port(port), m_reason(reason), m_osError(osError) {}
LineError::~LineError() = default;

ModuleError::ModuleError(std::uint16_t command, std::uint8_t code, const std::string& text, const std::string& message)
    : Error(message), m_command(command), m_code(code), m_text(text) {}
ModuleError::~ModuleError() = default;

Cancelled::Cancelled(const std::string& message) : Error(message) {}
Cancelled::~Cancelled() = default;

}  // namespace quillon
