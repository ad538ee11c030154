/*
 * Turns the errno of a failed open and the lock file that refused it, if any, into a sentence an
 * operator can act on. DescribeOpenFailure checks a lock refusal first and then picks a message by
 * errno. A permission error goes through PermissionDenied, which reads the device's mode and group
 * with stat and getgrgid_r. PermissionAdvice then chooses between telling the user to join that
 * group and telling them to give the device to a group first.
 */
#include "serial/OpenFailure.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// "" for a group number without a name.
std::string GroupName(gid_t gid) {
    // getgrgid_r writes the group's strings into this buffer. If 4096 bytes are too few, it fails
    // with ERANGE, and the function returns "" as it does for a group number without a name.
    std::vector<char> scratch(4096);
    group entry{};
    group* found = nullptr;
    // A nonzero return is an error, and a zero return with found still null means no entry exists
    // for gid; both give "".
    if (::getgrgid_r(gid, &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    return found->gr_name;
}

std::string PermissionDenied(const std::string& path) {
    struct stat info {};
    // When stat itself fails, the advice gets mode 0 and no group, so it always takes the second
    // branch and prints "mode 0000".
    if (::stat(path.c_str(), &info) != 0) {
        return PermissionAdvice(path, 0, {});
    }
    // The 07777 mask keeps the permission bits and the setuid, setgid and sticky bits, and drops
    // the file type. A character device shown as crw-rw---- in group dialout gives 0660 and
    // "dialout".
    return PermissionAdvice(path, info.st_mode & 07777, GroupName(info.st_gid));
}

}  // namespace

std::string PermissionAdvice(const std::string& path, unsigned mode, const std::string& group) {
    // Root's group is no group to put a user in.
    const bool groupMayUse = (mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // With mode 0660 and group "dialout", the user is told to join dialout. The same mode with
    // group "root", or no group name, falls through to the udev advice.
    if (groupMayUse && !group.empty() && group != "root") {
        return "Permission denied on " + path + ". Add your user to the '" + group + "' group (sudo usermod -aG " +
               group + " $USER), then log out and in again.";
    }
    char modeText[8];
    // The mode is at most 07777, so "%04o" writes at most four digits plus the terminator into
    // eight bytes; 0660 prints as "0660".
    std::snprintf(modeText, sizeof modeText, "%04o", mode);
    const std::string owner = group.empty() ? "" : ", group " + group;
    return "Permission denied on " + path + " (mode " + modeText + owner +
           "): joining a group gives no access to it. Give the device to a group with a udev rule (for example "
           "GROUP=\"dialout\", MODE=\"0660\"), join that group and log in again; or run the program with rights "
           "to the device.";
}

std::string DescribeOpenFailure(int osError, const std::string& path, const std::optional<LockRefusal>& lock) {
    // The lock cases apply only to EBUSY. A refusal carrying another errno (its lock file could
    // not be read) falls through to the switch and is described by that errno.
    if (lock && osError == EBUSY && lock->holder != 0) {
        return path + " is held by " + DescribeHolder(lock->holder) + " (its lock file " + lock->lockFile +
               "). Close that program and connect again.";
    }
    // Reached when the lock file holds no PID that could be parsed (holder 0).
    if (lock && osError == EBUSY) {
        return path + " is locked by " + lock->lockFile +
               ", which names no process. Remove it if no program uses the port, and connect again.";
    }
    switch (osError) {
        case EACCES:
        case EPERM:
            return PermissionDenied(path);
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
        // An errno of 0 means no system reason was recorded, so only the failure itself is
        // reported.
        case 0:
            return path + " could not be opened.";
        default:
            // Any other errno is shown with the system's own text, e.g. "/dev/ttyUSB0:
            // Input/output error.".
            return path + ": " + std::strerror(osError) + ".";
    }
}
