#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

// Why something was refused or failed, in words a person reads on one line: an input, a file, a line.
struct Failure {
    std::string reason;
    int osError = 0;  // the system's reason (errno), where one was the cause
};

// A value, or the reason there is none. The one way a function says that it refused an input or could
// not read or write a file; ignoring one loses a failure, so the compiler warns.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}  // NOLINT(google-explicit-constructor): a value is a result
    Result(Failure failure) : m_state(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool Ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return Ok(); }

    const T& Value() const& {
        assert(Ok());
        return std::get<T>(m_state);
    }
    T& Value() & {
        assert(Ok());
        return std::get<T>(m_state);
    }
    T&& Value() && {
        assert(Ok());
        return std::get<T>(std::move(m_state));
    }
    const T& operator*() const& { return Value(); }
    T& operator*() & { return Value(); }
    const T* operator->() const { return &Value(); }
    T* operator->() { return &Value(); }

    // Empty when there is a value.
    const std::string& Reason() const {
        static const std::string kNone;
        return Ok() ? kNone : std::get<Failure>(m_state).reason;
    }

private:
    std::variant<T, Failure> m_state;
};

// Done, or the reason it could not be.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)), m_failed(true) {}  // NOLINT

    bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    const std::string& Reason() const { return m_failure.reason; }
    int OsError() const { return m_failure.osError; }

private:
    Failure m_failure;
    bool m_failed = false;
};

using Status = Result<void>;
