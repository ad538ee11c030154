/*
 * Isolates a forked child. It unshares the network namespace and raises loopback through the
 * interface-flag ioctls, and it bind-mounts its own hosts file and nsswitch.conf, written under
 * HOME, over the system files inside a new mount namespace.
 */
#include "tests/support/PrivateWorld.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

bool SetLoopback(bool up) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that only IFF_UP changes. If the read fails, the write is
    // skipped and false is returned.
    bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    }
    done = done && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return done;
}

bool EnterPrivateNetwork() {
    return ::unshare(CLONE_NEWNET) == 0 && SetLoopback(true);
}

bool UseOwnHostsFile(const std::string& hosts) {
    const std::string folder = std::string(std::getenv("HOME"));
    const std::string hostsFile = folder + "/hosts";
    const std::string nsswitch = folder + "/nsswitch.conf";
    std::ofstream(hostsFile) << hosts;
    std::ofstream(nsswitch) << "hosts: files\n";
    // Propagation is made private before the bind mounts, so the mounts stay in this namespace and
    // never cover the parent's /etc.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) == 0;
}
