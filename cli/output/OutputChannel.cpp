#include "cli/output/OutputChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

OutputChannel::OutputChannel(int fd, std::string name, int stopFd)
    : m_fd(fd), m_name(std::move(name)), m_stopFd(stopFd) {}

OutputChannel::~OutputChannel() {
    if (m_owned) {
        ::close(m_fd);
    }
}

Result<std::unique_ptr<OutputChannel>> OutputChannel::OpenAppending(const std::string& path, int stopFd) {
    // O_NONBLOCK: a FIFO opens only when a reader is there (ENXIO otherwise), and it is not waited on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    int errorCode = fd < 0 ? errno : 0;
    struct stat info {};
    struct statvfs space {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fstatvfs(fd, &space) == 0 &&
        space.f_bavail == 0) {
        errorCode = ENOSPC;
    }
    if (errorCode != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return Failure{errorCode == ENXIO ? "no program reads it" : std::generic_category().message(errorCode),
                       errorCode};
    }
    auto channel = std::make_unique<OutputChannel>(fd, path, stopFd);
    channel->m_owned = true;
    return channel;
}

bool OutputChannel::IsTerminal() const {
    return ::isatty(m_fd) == 1;
}

bool OutputChannel::Write(std::string_view text) {
    while (!text.empty() && m_error == 0 && !m_cut) {
        // Waiting here, not in write(): a descriptor of the process's own may block, and a write of at
        // most PIPE_BUF bytes into a pipe that has room never does.
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, m_stopFd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno != EINTR) {
                m_error = errno;
            }
            continue;
        }
        if (fds[0].revents == 0) {
            m_cut = (fds[1].revents & POLLIN) != 0;
            continue;
        }
        const ssize_t written = ::write(m_fd, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            m_error = EIO;
        } else if (errno != EINTR && errno != EAGAIN) {
            m_error = errno;
        }
    }
    return m_error == 0 && !m_cut;
}
