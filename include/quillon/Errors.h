#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "quillon/Export.h"

namespace quillon {

// Everything libquillon throws. what() is one line for a person.
class QUILLON_API Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    ~Error() override;
};

// An input refused before anything was sent: a slot out of range, a template whose checksum fails, an
// option the simulated module does not take, a capture that is not hex. what() says why.
class QUILLON_API InputError : public Error {
public:
    explicit InputError(const std::string& message);
    ~InputError() override;
};

// A file or folder that could not be read or written.
class QUILLON_API FileError : public Error {
public:
    FileError(const std::string& path, const std::string& reason);
    ~FileError() override;
    const std::string& Path() const { return m_path; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

// The line failed: the port could not be opened, no module answered, an answer did not come or came broken,
// the adapter was pulled. Reason() says which, in words; OsError() is the system's errno where it gave one.
class QUILLON_API LineError : public Error {
public:
    LineError(const std::string& port, const std::string& reason, int osError = 0);
    ~LineError() override;
    const std::string& Port() const { return m_port; }
    const std::string& Reason() const { return m_reason; }
    int OsError() const { return m_osError; }

private:
    std::string m_port;
    std::string m_reason;
    int m_osError = 0;
};

// The module answered a command with a failure: Code() is its error code (ERR_VERIFY_NG is 0x11 ...),
// Text() the module's words for it ("Verify NG"), Command() the code of the command it answered.
class QUILLON_API ModuleError : public Error {
public:
    ModuleError(std::uint16_t command, std::uint8_t code, const std::string& text, const std::string& message);
    ~ModuleError() override;
    std::uint16_t Command() const { return m_command; }
    std::uint8_t Code() const { return m_code; }
    const std::string& Text() const { return m_text; }

private:
    std::uint16_t m_command = 0;
    std::uint8_t m_code = 0;
    std::string m_text;
};

// Cancel() ended the work; a finger wait was cancelled on the module and its answers taken.
class QUILLON_API Cancelled : public Error {
public:
    explicit Cancelled(const std::string& message);
    ~Cancelled() override;
};

}  // namespace quillon
