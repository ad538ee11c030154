#include "python/binding/Interrupts.h"

#include <pybind11/pybind11.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>

namespace quillon::python {

namespace py = pybind11;

namespace {

std::atomic<unsigned long> g_mainThread{0};
// signal.set_wakeup_fd, held for the life of the interpreter.
PyObject* g_setWakeupFd = nullptr;

bool OnMainThread() {
    return PyThread_get_thread_ident() == g_mainThread.load();
}

// Python's wake-up descriptor now fd; the one it replaces, or none when Python refused it (its error is set).
std::optional<int> SetWakeupFd(int fd) {
    PyObject* previous = PyObject_CallFunction(g_setWakeupFd, "i", fd);
    if (previous == nullptr) {
        return std::nullopt;
    }
    const long number = PyLong_AsLong(previous);
    Py_DECREF(previous);
    return static_cast<int>(number);
}

}  // namespace

void InterruptWatch::RememberMainThread() {
    // Before threading is imported no thread but the main one runs Python; after, it says which is main. The
    // import of threading (and of signal, whose enum module is slow to load) is left to those who use them.
    const py::dict modules = py::module_::import("sys").attr("modules");
    g_mainThread = modules.contains("threading")
                       ? modules["threading"].attr("main_thread")().attr("ident").cast<unsigned long>()
                       : PyThread_get_thread_ident();
    g_setWakeupFd = py::object(py::module_::import("_signal").attr("set_wakeup_fd")).release().ptr();
}

InterruptWatch::InterruptWatch(std::function<void()> cancel) : m_cancel(std::move(cancel)) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot watch for Ctrl+C");
    }
    m_read = ends[0];
    m_write = ends[1];
    m_quit = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_quit < 0) {
        const int error = errno;
        ::close(m_read);
        ::close(m_write);
        throw std::system_error(error, std::generic_category(), "cannot watch for Ctrl+C");
    }
    m_thread = std::thread([this] { Run(); });
}

InterruptWatch::~InterruptWatch() {
    eventfd_write(m_quit, 1);
    m_thread.join();
    ::close(m_read);
    ::close(m_write);
    ::close(m_quit);
}

void InterruptWatch::Run() {
    for (;;) {
        std::array<pollfd, 2> fds = {{{m_read, POLLIN, 0}, {m_quit, POLLIN, 0}}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            continue;  // EINTR
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        std::array<unsigned char, 64> signals{};
        const ssize_t count = ::read(m_read, signals.data(), signals.size());
        for (ssize_t i = 0; i < count; ++i) {
            if (signals[static_cast<std::size_t>(i)] == SIGINT) {
                m_cancel();
            }
        }
        if (const int forward = m_forward.load(); forward >= 0 && count > 0) {
            static_cast<void>(::write(forward, signals.data(), static_cast<std::size_t>(count)));
        }
    }
}

InterruptWatch::Scope::Scope(InterruptWatch& watch) : m_watch(watch), m_active(OnMainThread()) {
    if (m_active) {
        const std::optional<int> previous = SetWakeupFd(m_watch.m_write);
        if (!previous) {
            throw py::error_already_set();
        }
        m_previous = *previous;
        m_watch.m_forward = m_previous;
    }
}

InterruptWatch::Scope::~Scope() {
    if (m_active) {
        // A descriptor that was closed meanwhile is refused: then none is left, which is all that can be.
        if (!SetWakeupFd(m_previous)) {
            PyErr_Clear();
            static_cast<void>(SetWakeupFd(-1));
        }
        m_watch.m_forward = -1;
    }
}

}  // namespace quillon::python
