// The kernel's termios2 gives and takes a rate as a number. Its header cannot share a file with
// <termios.h>, so it has this one to itself.
#include "simulator/LineRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {

std::uint32_t LineRate(int fd) {
    termios2 settings{};
    if (::ioctl(fd, TCGETS2, &settings) != 0) {
        return 0;
    }
    return settings.c_ospeed;
}

bool SetLineRate(int fd, std::uint32_t bitsPerSecond) {
    termios2 settings{};
    if (::ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CIBAUD);
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = bitsPerSecond;
    settings.c_ospeed = bitsPerSecond;
    return ::ioctl(fd, TCSETS2, &settings) == 0;
}

}  // namespace sim
