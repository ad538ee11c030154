#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "protocol/Connection.h"

// The device passwords quillonctl authorizes its modules with: from --password-file (FILE for every
// module, PORT=FILE for one) and from QUILLON_DEVICE_PASSWORD, read once. A password never comes from the
// command line itself, where the process list and the shell's history would show it.
class DevicePasswords {
public:
    // Reads every file given and the variable; the reason when one is refused: a file others may read, or
    // one that does not hold exactly fourteen characters (a trailing newline aside).
    static Result<DevicePasswords> Read(const std::vector<std::string>& givenFiles, const char* variable);

    // The password of the module given as port: its own file's, else the one for all, else none.
    std::optional<DevicePasswordBytes> For(const std::string& port) const;
    bool Any() const { return m_forAll || !m_byPort.empty(); }

private:
    std::optional<DevicePasswordBytes> m_forAll;
    std::map<std::string, DevicePasswordBytes> m_byPort;
};

// The second line quillonctl adds to "Device not authorized.": how to give the password, or that the one
// given was refused.
std::string NotAuthorizedHint(bool passwordGiven);
