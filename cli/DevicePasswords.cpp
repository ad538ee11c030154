/*
 * Gathers device passwords from QUILLON_DEVICE_PASSWORD and from password files, each file meant
 * either for every module or for one port, and answers which one a port gets. Read takes the
 * variable first and then each file in the order given, so a file for all replaces the variable's
 * password and a later file for the same port replaces an earlier one. A file is opened, refused
 * when group or others hold any permission on it, read up to a bound, and its text must pass the
 * same length check as the variable. The first refusal ends Read with its reason.
 */
#include "cli/DevicePasswords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "base/StringFormat.h"
#include "base/Utf8.h"
#include "command/InputChecks.h"
#include "serial/PortNames.h"

namespace {

// The read loop stops once the text grows past this many bytes, so up to twice this may be read;
// text that long then fails the password check.
constexpr std::size_t kLongestFile = 4096;

// Fourteen characters of one byte each, a trailing newline aside; where from, for the reason.
Result<DevicePasswordBytes> PasswordOf(std::string text, const std::string& from) {
    // Only one line ending is dropped: "abc\r\n" and "abc\n" both become "abc", while "abc\n\n"
    // keeps one newline.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
    const std::u32string password = FromUtf8(text);
    // A true result from CheckAuthorizePassword is taken as refusal; the reason gives the source
    // and the required length but never the text itself.
    if (CheckAuthorizePassword(password)) {
        return Failure{from + " does not hold a device password: it must be exactly " +
                       std::to_string(DEVICE_PASSWORD_SIZE) + " characters"};
    }
    // Each character is narrowed to one byte into a fixed array of DEVICE_PASSWORD_SIZE, relying
    // on the check above having accepted that many characters.
    DevicePasswordBytes bytes{};
    std::transform(password.begin(), password.end(), bytes.begin(),
                   [](char32_t c) { return static_cast<std::uint8_t>(c); });
    return bytes;
}

Result<DevicePasswordBytes> ReadPasswordFile(const std::string& path) {
    // O_CLOEXEC keeps the password file's descriptor out of any child process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Failure{"cannot read the password file " + path + ": " + std::strerror(errno)};
    }
    struct stat status {};
    std::string text;
    std::string refusal;
    if (::fstat(fd, &status) != 0) {
        refusal = "cannot read the password file " + path + ": " + std::strerror(errno);
    } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        refusal = Format("the password file %s may be read by others (mode %04o): run chmod 600 %s", path.c_str(),
                         static_cast<unsigned>(status.st_mode & 07777), path.c_str());
    } else {
        std::array<char, kLongestFile> chunk{};
        while (text.size() <= kLongestFile) {
            const ssize_t got = ::read(fd, chunk.data(), chunk.size());
            // A read that returns 0 is the end of the file and leaves refusal empty; EINTR
            // retries, and any other error becomes the refusal.
            if (got == 0 || (got < 0 && errno != EINTR)) {
                refusal = got < 0 ? "cannot read the password file " + path + ": " + std::strerror(errno) : "";
                break;
            }
            // The clamp to zero makes an interrupted read append nothing before the loop tries
            // again.
            text.append(chunk.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
    }
    ::close(fd);
    if (!refusal.empty()) {
        return Failure{refusal};
    }
    return PasswordOf(std::move(text), "the password file " + path);
}

// "PORT=FILE" where what stands before the first "=" is a COM name or a device path; else the whole is a file.
std::pair<std::string, std::string> PortAndFile(const std::string& given) {
    // Only the first "=" splits: "/dev/ttyUSB0=pw.txt" gives that port and "pw.txt", while
    // "notes=v2.txt", whose left part is neither a COM name nor a /dev path, is a single file for
    // all modules.
    const std::size_t equals = given.find('=');
    if (equals != std::string::npos) {
        const std::string port = given.substr(0, equals);
        if (ComPortIndex(port) || port.starts_with("/dev/")) {
            return {port, given.substr(equals + 1)};
        }
    }
    return {std::string(), given};
}

}  // namespace

Result<DevicePasswords> DevicePasswords::Read(const std::vector<std::string>& givenFiles, const char* variable) {
    DevicePasswords passwords;
    if (variable != nullptr) {
        // A refused variable ends Read before any file is looked at.
        Result<DevicePasswordBytes> password = PasswordOf(variable, "QUILLON_DEVICE_PASSWORD");
        if (!password) {
            return Failure{password.Reason()};
        }
        passwords.m_forAll = *password;
    }
    for (const std::string& given : givenFiles) {
        const auto [port, file] = PortAndFile(given);
        Result<DevicePasswordBytes> password = ReadPasswordFile(file);
        if (!password) {
            return Failure{password.Reason()};
        }
        // An empty port means the file's password serves every module without one of its own.
        if (port.empty()) {
            passwords.m_forAll = *password;
        } else {
            passwords.m_byPort[port] = *password;
        }
    }
    return passwords;
}

std::optional<DevicePasswordBytes> DevicePasswords::For(const std::string& port) const {
    const auto own = m_byPort.find(port);
    // Ports match by exact string, so two different names for one device do not share a per-port
    // password; the result is empty only when neither that port nor all modules have one.
    return own != m_byPort.end() ? std::optional(own->second) : m_forAll;
}

// Which hint is chosen depends only on whether any password was given, not on which module refused
// it.
std::string NotAuthorizedHint(bool passwordGiven) {
    return passwordGiven ? "The module refused the device password given (--password-file or QUILLON_DEVICE_PASSWORD)."
                         : "The module has a device password: give it with --password-file FILE (or in "
                           "QUILLON_DEVICE_PASSWORD).";
}
