#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <type_traits>

// Runs `work` in a forked child and hands back what it returned, for what a test must not do to its
// own process: drop its rights, lower its descriptor limit. The child reports through a pipe, since
// the test framework's checks do not reach back from it. A child that reports nothing gives T{}.
template <typename T>
T RunInChild(const std::function<T()>& work) {
    static_assert(std::is_trivially_copyable_v<T>);
    T result{};
    int channel[2];
    if (::pipe(channel) != 0) {
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const T outcome = work();
        const ssize_t written = ::write(channel[1], &outcome, sizeof outcome);
        ::_exit(written == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
    }
    ::close(channel[1]);
    if (child > 0) {
        if (::read(channel[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) {
            result = T{};
        }
        ::waitpid(child, nullptr, 0);
    }
    ::close(channel[0]);
    return result;
}
