#pragma once

#include <optional>
#include <string>

#include "serial/PortLock.h"

// Explains why a device could not be opened or set up, in words an operator can act on
// (a permission problem says what would give access; a busy port says who may hold it), from the system's
// reason (CSerial::GetLastOsError) and the lock file that refused it, if one did (CSerial::GetLockRefusal).
std::string DescribeOpenFailure(int osError, const std::string& path,
                                const std::optional<LockRefusal>& lock = std::nullopt);

// The advice for a device this user may not open, from its mode bits and the name of its group ("" for
// a group without a name). Joining the group helps only where the group may read and write the device
// and is not root's; otherwise the device has to be given to a group first.
std::string PermissionAdvice(const std::string& path, unsigned mode, const std::string& group);
