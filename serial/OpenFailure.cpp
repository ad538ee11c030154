#include "serial/OpenFailure.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "serial/Serial.h"

namespace {

// The group that owns the device, which is the one the user must belong to; "dialout" on Debian.
std::string OwningGroup(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        std::vector<char> scratch(4096);
        group entry{};
        group* found = nullptr;
        if (::getgrgid_r(info.st_gid, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
            found->gr_gid != 0) {
            return found->gr_name;
        }
    }
    return "dialout";
}

}  // namespace

std::string DescribeOpenFailure(int error, const std::string& path) {
    switch (error) {
        case EACCES:
        case EPERM: {
            const std::string group = OwningGroup(path);
            return "Permission denied on " + path + ". Add your user to the '" + group + "' group (sudo usermod -aG " +
                   group + " $USER), then log out and in again.";
        }
        case EBUSY:
            return path +
                   " is in use by another program (or ModemManager is probing a new device). "
                   "Close that program and connect again.";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return path + " does not exist: the adapter is unplugged or the name is wrong.";
        case EISDIR:
        case ENOTTY:
            return path + " is not a serial device.";
        case EINVAL:
            return path + " refused the line settings (baud rate or framing).";
        case ERROR_ALREADY_INITIALIZED:
            return "The port is already open.";
        default:
            return path + ": " + std::strerror(error) + ".";
    }
}
