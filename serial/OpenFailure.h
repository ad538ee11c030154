#pragma once

#include <string>

// Explains why a device could not be opened or set up, in words an operator can act on
// (a permission problem says what would give access; a busy port says who may hold it), from the system's
// reason alone (CSerial::GetLastOsError).
std::string DescribeOpenFailure(int osError, const std::string& path);

// The advice for a device this user may not open, from its mode bits and the name of its group ("" for
// a group without a name). Joining the group helps only where the group may read and write the device
// and is not root's; otherwise the device has to be given to a group first.
std::string PermissionAdvice(const std::string& path, unsigned mode, const std::string& group);
