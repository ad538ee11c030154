/*
 * Resolves a host for a TCP connection without waiting past the caller's deadline or wake
 * descriptor. A numeric address is parsed at once. A name goes to getaddrinfo on a detached
 * thread, which shares a reference-counted Lookup with the waiter and signals an eventfd when
 * done. The waiter polls that eventfd together with wakeFd. If the waiter gives up, the thread
 * still finishes, and whichever of the two drops the last reference frees the result.
 */
#include "network/HostLookup.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

#include "network/UniqueFd.h"

namespace {

// One lookup, shared by the waiter and the thread that looks up; whichever is last frees it.
struct Lookup {
    std::string host;
    std::string service;
    // If the eventfd cannot be made, LookUpHost refuses before starting a thread.
    UniqueFd done{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    std::mutex mutex;
    int error = 0;
    addrinfo* found = nullptr;

    ~Lookup() {
        if (found != nullptr) {
            ::freeaddrinfo(found);
        }
    }

    void Run() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* list = nullptr;
        const int result = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        // The result is stored under the mutex before the eventfd is signalled. A waiter that
        // locks after the signal therefore sees both error and found.
        const std::lock_guard lock(mutex);
        error = result;
        found = list;
        ::eventfd_write(done.Get(), 1);
    }
};

Failure LookupFailure(const std::string& host, int error) {
    // Both codes mean the name is unknown rather than the lookup broken. They are reported with
    // ENOENT.
    if (error == EAI_NONAME || error == EAI_NODATA) {
        return Failure{"the name " + host + " does not resolve to an address", ENOENT};
    }
    return Failure{"the name " + host + " could not be looked up: " + ::gai_strerror(error),
                   error == EAI_SYSTEM ? errno : 0};
}

Status Numeric(const std::string& host, const std::string& service, bool& isName, AddressList& found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    // With AI_NUMERICHOST, EAI_NONAME means the text is not a numeric address, so it is a name to
    // look up. LookUpHost then ignores this failure. Any other error is final.
    isName = error == EAI_NONAME;
    if (error != 0) {
        return LookupFailure(host, error);
    }
    found.reset(list);
    return {};
}

}  // namespace

Status LookUpHost(const std::string& host, std::uint16_t port, const ConnectTime& time, int wakeFd,
                  AddressList& found) {
    const std::string service = std::to_string(port);
    bool isName = false;
    Status numeric = Numeric(host, service, isName, found);
    if (!isName) {
        return numeric;
    }
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->service = service;
    if (!lookup->done.Valid()) {
        return Failure{"the name " + host + " could not be looked up: no descriptor for the wait", errno};
    }
    try {
        // The thread's lambda holds its own shared_ptr, so Lookup outlives this call when the wait
        // below gives up first.
        std::thread([lookup] { lookup->Run(); }).detach();
    } catch (const std::system_error&) {
        lookup->Run();  // no thread to be had: the lookup keeps the caller waiting
    }
    for (;;) {
        pollfd fds[] = {{lookup->done.Get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, time.until.PollTimeout());
        if (ready < 0 && errno != EINTR) {
            return Failure{"the name " + host + " could not be looked up: the wait failed", errno};
        }
        // The wake is checked before the result, so a cancel wins even when the lookup finished at
        // the same moment.
        if (fds[1].revents != 0) {
            return Failure{"stopped while " + host + " was looked up", ECANCELED};
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (time.until.Passed()) {
            return Failure{"the name " + host + " was not looked up " + time.Within(), ETIMEDOUT};
        }
    }
    const std::lock_guard lock(lookup->mutex);
    if (lookup->error != 0) {
        return LookupFailure(host, lookup->error);
    }
    // exchange leaves lookup->found null, so the Lookup destructor does not free the list that
    // `found` now owns.
    found.reset(std::exchange(lookup->found, nullptr));
    return {};
}
